/*
 * Turns the run's records into bytes and back for the messages to the bitmap helper. Put and Get
 * pick an encoding by type at compile time. Strings are text, bool is one byte, an enum is its
 * underlying integer, other numbers are written as they are and JpegQuality as its value. Vectors
 * are a 64-bit count and then their items, variants a 64-bit index and then the alternative, and
 * anything else goes field by field through VisitFields. A message is one kind byte followed by
 * its records; reading checks the kind and ends with ByteReader::done.
 */
#include "engine/run/helper_protocol.h"

#include <type_traits>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "platform/helper_process.h"

namespace rastello {

namespace {

// Declared first because Put and Get reach each other again through FieldWriter, FieldReader and
// the variant visit.
template <class T>
void Put(ByteWriter& out, const T& value);
template <class T>
void Get(ByteReader& in, T& value);

// The field name is ignored: only VisitFields' order places the bytes, so the writer and the
// reader must walk the same order.
struct FieldWriter {
  ByteWriter& out;
  template <class T>
  void operator()(const char*, const T& value) const {
    Put(out, value);
  }
};

struct FieldReader {
  ByteReader& in;
  template <class T>
  void operator()(const char*, T& value) const {
    Get(in, value);
  }
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

// The alternative numbered `index` of a variant, read into `value`.
template <class Variant, size_t I = 0>
void GetAlternative(ByteReader& in, size_t index, Variant& value) {
  if constexpr (I < std::variant_size_v<Variant>) {
    if (index != I) return GetAlternative<Variant, I + 1>(in, index, value);
    Get(in, value.template emplace<I>());
  } else {
    in.Fail();
  }
}

template <class T>
void Put(ByteWriter& out, const T& value) {
  // bool is tested before the arithmetic branch, which would otherwise take it as well, so it
  // stays one byte.
  if constexpr (std::is_same_v<T, std::string>) {
    out.PutText(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.Put(uint8_t(value));
  } else if constexpr (std::is_enum_v<T>) {
    out.Put(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_arithmetic_v<T>) {
    out.Put(value);
  } else if constexpr (std::is_same_v<T, JpegQuality>) {
    out.Put(value.value());
  } else if constexpr (IsVector<T>::value) {
    out.Put(uint64_t(value.size()));
    for (const auto& item : value) Put(out, item);
  } else if constexpr (IsVariant<T>::value) {
    out.Put(uint64_t(value.index()));
    std::visit([&out](const auto& alternative) { Put(out, alternative); }, value);
  } else {
    VisitFields(value, FieldWriter{out});
  }
}

template <class T>
void Get(ByteReader& in, T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    value = in.GetText();
  } else if constexpr (std::is_same_v<T, bool>) {
    value = in.Get<uint8_t>() != 0;
  } else if constexpr (std::is_enum_v<T>) {
    value = static_cast<T>(in.Get<std::underlying_type_t<T>>());
  } else if constexpr (std::is_arithmetic_v<T>) {
    value = in.Get<T>();
  } else if constexpr (std::is_same_v<T, JpegQuality>) {
    // Bytes that name no quality are no plan.
    const std::optional<JpegQuality> quality = JpegQuality::Of(in.Get<int32_t>());
    if (quality)
      value = *quality;
    else
      in.Fail();
  } else if constexpr (IsVector<T>::value) {
    // The count comes from the bytes; the loop stops as soon as the reader is no longer ok, so a
    // broken count ends at the first failed item.
    const uint64_t count = in.Get<uint64_t>();
    value.clear();
    for (uint64_t i = 0; i < count && in.ok(); ++i) Get(in, value.emplace_back());
  } else if constexpr (IsVariant<T>::value) {
    GetAlternative(in, size_t(in.Get<uint64_t>()), value);
  } else {
    VisitFields(value, FieldReader{in});
  }
}

// The fold writes the records in argument order after the kind byte, the same order Read takes
// them in.
std::string Message(HelperMessage kind, const auto&... records) {
  ByteWriter out;
  out.Put(uint8_t(kind));
  (Put(out, records), ...);
  return out.bytes();
}

bool Read(std::string_view message, HelperMessage kind, auto&... records) {
  ByteReader in(message);
  // A message of another kind is refused before any record is read.
  if (in.Get<uint8_t>() != uint8_t(kind)) return false;
  (Get(in, records), ...);
  // done decides the answer, so bytes left over after the last record make the read false.
  return in.done();
}

}  // namespace

template <class Record>
std::string RecordBytes(const Record& record) {
  ByteWriter out;
  Put(out, record);
  return out.bytes();
}

template <class Record>
bool ReadRecordBytes(std::string_view bytes, Record& record) {
  ByteReader in(bytes);
  Get(in, record);
  return in.done();
}

// Only these four record types are instantiated; RecordBytes or ReadRecordBytes for any other type
// would not link.
template std::string RecordBytes(const RunPlan&);
template std::string RecordBytes(const ConvertOptions&);
template std::string RecordBytes(const FileJob&);
template std::string RecordBytes(const FileResult&);
template bool ReadRecordBytes(std::string_view, RunPlan&);
template bool ReadRecordBytes(std::string_view, ConvertOptions&);
template bool ReadRecordBytes(std::string_view, FileJob&);
template bool ReadRecordBytes(std::string_view, FileResult&);

std::string SetUpMessage(const RunPlan& plan, const ConvertOptions& options) {
  return Message(HelperMessage::SetUp, plan, options);
}
bool ReadSetUp(std::string_view message, RunPlan& plan, ConvertOptions& options) {
  return Read(message, HelperMessage::SetUp, plan, options);
}

std::string FileMessage(const FileJob& job) { return Message(HelperMessage::File, job); }
bool ReadFileMessage(std::string_view message, FileJob& job) { return Read(message, HelperMessage::File, job); }

std::string DoneMessage(const FileResult& result) { return Message(HelperMessage::Done, result); }
bool ReadDone(std::string_view message, FileResult& result) { return Read(message, HelperMessage::Done, result); }

// size is reset first, so a receive that ends early leaves no earlier bytes behind.
Received ReceiveMessage(int fd, ByteBuffer& bytes, int64_t deadline) {
  bytes.size = 0;
  const Received received = ReceiveMessage(
      fd,
      [&bytes](uint64_t size) -> char* {
        static char none;
        // An empty message gets a static byte to write into, so no reservation is made.
        if (size == 0) return &none;
        // A failed reservation returns nullptr, which the header's contract reports as Ended.
        if (!bytes.Reserve(size)) return nullptr;
        bytes.size = size;
        return reinterpret_cast<char*>(bytes.data);
      },
      deadline);
  // Anything other than a whole message leaves the buffer empty.
  if (received != Received::Message) bytes.size = 0;
  return received;
}

}  // namespace rastello
