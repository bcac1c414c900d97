// The records a helper process is handed and hands back: every field that VisitFields lists
// goes there and back, whatever its value, and bytes that are cut short or of another message
// are refused.
#include "engine/run/helper_protocol.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "settings/settings_bytes.h"

namespace rastello {
namespace {

template <class T>
concept Visited = requires(T& t) {
  VisitFields(t, [](const char*, auto&) {});
};

// Gives every listed field a value of its own, unlike its default.
struct Filler {
  int& next;
  template <class T>
  void operator()(const char*, T& value) const {
    const int n = next++;
    if constexpr (std::is_same_v<T, std::string>) {
      value = "value " + std::to_string(n) + std::string("\0\n\xFF", 3);
    } else if constexpr (std::is_same_v<T, bool>) {
      value = !value;
    } else if constexpr (std::is_enum_v<T>) {
      value = T(std::underlying_type_t<T>(value) + 1);
    } else if constexpr (std::is_floating_point_v<T>) {
      value = T(n) + T(0.25);
    } else if constexpr (std::is_arithmetic_v<T>) {
      value = T(value + T(n));
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      value = {"first " + std::to_string(n), "", "third"};
    } else if constexpr (std::is_same_v<T, Settings>) {
      value.JPGQuality = n;
      value.Text = "watermark " + std::to_string(n);
      value.ImageGamma = 1.5f;
    } else {
      static_assert(Visited<T>);
      VisitFields(value, *this);
    }
  }
};

// Every listed field as "name=value", nested records by their field names.
struct Lister {
  std::vector<std::string>& lines;
  std::string prefix;
  template <class T>
  void operator()(const char* name, const T& value) const {
    std::ostringstream text;
    if constexpr (std::is_enum_v<T>) {
      text << int(value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
      text << value;
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      for (const std::string& item : value) text << item << '|';
    } else if constexpr (std::is_same_v<T, Settings>) {
      text << SettingsBytes(value);
    } else {
      VisitFields(value, Lister{lines, prefix + name + "."});
      return;
    }
    lines.push_back(prefix + name + "=" + text.str());
  }
};

template <class Record>
std::vector<std::string> Lines(const Record& record) {
  std::vector<std::string> lines;
  VisitFields(record, Lister{lines, ""});
  return lines;
}

template <class Record>
void RoundTrip() {
  Record plain{};
  Record filled{};
  int next = 1;
  VisitFields(filled, Filler{next});
  const std::vector<std::string> before = Lines(plain), after = Lines(filled);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_NE(before[i], after[i]) << "the filler missed " << after[i];

  const std::string bytes = RecordBytes(filled);
  Record back{};
  ASSERT_TRUE(ReadRecordBytes(bytes, back));
  EXPECT_EQ(Lines(back), after);
  // Cut short anywhere, or with a byte more, the bytes are no record.
  for (size_t cut : {size_t(0), size_t(1), bytes.size() / 2, bytes.size() - 1}) {
    Record partial{};
    EXPECT_FALSE(ReadRecordBytes(bytes.substr(0, cut), partial)) << cut;
  }
  Record longer{};
  EXPECT_FALSE(ReadRecordBytes(bytes + "x", longer));
}

TEST(HelperProtocol, EveryFieldOfEachRecordGoesThereAndBack) {
  RoundTrip<RunPlan>();
  RoundTrip<ConvertOptions>();
  RoundTrip<FileJob>();
  RoundTrip<FileResult>();
}

TEST(HelperProtocol, EachMessageIsReadOnlyAsWhatItIs) {
  FileJob job;
  job.InputPath = "/in/a.png";
  job.index = 7;
  FileResult result;
  result.status = FileStatus::Converted;
  result.OutputPath = "/out/a.jpg";
  RunPlan plan;
  plan.OutputFolder = "/out/";
  ConvertOptions options;
  options.allowStreaming = false;

  FileJob jobBack;
  ASSERT_TRUE(ReadFileMessage(FileMessage(job), jobBack));
  EXPECT_EQ(Lines(jobBack), Lines(job));
  FileResult resultBack;
  ASSERT_TRUE(ReadDone(DoneMessage(result), resultBack));
  EXPECT_EQ(Lines(resultBack), Lines(result));
  RunPlan planBack;
  ConvertOptions optionsBack;
  ASSERT_TRUE(ReadSetUp(SetUpMessage(plan, options), planBack, optionsBack));
  EXPECT_EQ(Lines(planBack), Lines(plan));
  EXPECT_EQ(Lines(optionsBack), Lines(options));

  EXPECT_FALSE(ReadDone(FileMessage(job), resultBack));
  EXPECT_FALSE(ReadFileMessage(DoneMessage(result), jobBack));
  EXPECT_FALSE(ReadFileMessage("", jobBack));
}

}  // namespace
}  // namespace rastello
