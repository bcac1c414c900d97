#pragma once
// ZIP packages written in memory with libarchive, as theme packages for tests and fuzzing,
// and a way to make one state a false size.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace rastello::test {

struct ZipEntry {
  std::string name;
  std::string data;
};

// The entries in their order, deflated. An entry the writer refuses is left out.
inline std::string MakeZip(const std::vector<ZipEntry>& entries) {
  std::string out;
  archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  archive_write_set_bytes_in_last_block(zip, 1);  // no padding after the end record
  auto write = [](archive*, void* target, const void* buffer, size_t size) -> la_ssize_t {
    static_cast<std::string*>(target)->append(static_cast<const char*>(buffer), size);
    return la_ssize_t(size);
  };
  archive_write_open(zip, &out, nullptr, write, nullptr);
  for (const ZipEntry& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, 1767225600, 0);
    archive_entry_set_size(entry, la_int64_t(item.data.size()));
    if (archive_write_header(zip, entry) == ARCHIVE_OK) archive_write_data(zip, item.data.data(), item.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(zip);
  archive_write_free(zip);
  return out;
}

// Makes the package state `size` as the uncompressed size of the entry `name`, in its central
// directory and its local header alike; false when there is no such entry.
inline bool SetStatedSize(std::string& zip, const std::string& name, uint32_t size) {
  const auto number = [&](size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(zip[at + size_t(i)]);
    return value;
  };
  const auto put = [&](size_t at) {
    for (size_t i = 0; i < 4; ++i) zip[at + i] = char(size >> (8 * i) & 0xFF);
  };
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
    if (at + 46 > zip.size()) break;
    const size_t nameLength = number(at + 28, 2);
    if (nameLength != name.size() || zip.compare(at + 46, nameLength, name) != 0) continue;
    const size_t local = number(at + 42, 4);
    if (local + 30 > zip.size() || zip.compare(local, 4, "PK\x03\x04") != 0) return false;
    put(at + 24);
    put(local + 22);
    return true;
  }
  return false;
}

// Every entry of a ZIP by name, read by libarchive's streaming reader: a second opinion on
// what a package holds. Empty when the bytes are no ZIP.
inline std::map<std::string, std::string> ReadZip(const std::string& bytes) {
  std::map<std::string, std::string> entries;
  archive* zip = archive_read_new();
  archive_read_support_format_zip_streamable(zip);
  if (archive_read_open_memory(zip, bytes.data(), bytes.size()) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    while (archive_read_next_header(zip, &entry) == ARCHIVE_OK) {
      std::string& data = entries[archive_entry_pathname(entry)];
      char buffer[16384];
      la_ssize_t got;
      while ((got = archive_read_data(zip, buffer, sizeof buffer)) > 0) data.append(buffer, size_t(got));
    }
  }
  archive_read_free(zip);
  return entries;
}

// A package of `entries` whose directory then holds `records` more records, each naming the
// first entry again under a six-letter name; after `broken` of them (when not 0) the
// directory is damaged. Its end record states the count modulo 65536, as ZIP without ZIP64
// would.
inline std::string ZipWithRecords(const std::vector<ZipEntry>& entries, size_t records, size_t broken = 0) {
  std::string zip = MakeZip(entries);
  const size_t end = zip.rfind("PK\x05\x06");
  const auto number = [&](size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(zip[at + size_t(i)]);
    return value;
  };
  const size_t start = number(end + 16, 4);
  // The first record with a name of six characters and nothing after it.
  std::string record = zip.substr(start, 46);
  record[28] = 6;
  record[29] = record[30] = record[31] = record[32] = record[33] = 0;
  std::string directory = zip.substr(start, end - start);
  directory.reserve(directory.size() + records * 52);
  char name[16];
  for (size_t i = 0; i < records; ++i) {
    std::snprintf(name, sizeof name, "%06zu", i % 1000000);
    directory += record + std::string(name, 6);
    if (broken && i + 1 == broken) directory += "junk";
  }
  std::string eocd = zip.substr(end, 22);
  const uint32_t total = uint32_t(number(end + 10, 2) + records) & 0xFFFF;
  for (size_t at : {size_t(8), size_t(10)}) {
    eocd[at] = char(total);
    eocd[at + 1] = char(total >> 8);
  }
  for (int i = 0; i < 4; ++i) eocd[12 + size_t(i)] = char(uint32_t(directory.size()) >> (8 * i));
  return zip.substr(0, start) + directory + eocd;
}

}  // namespace rastello::test
