// The records a helper process is handed and hands back: every field that VisitFields lists
// goes there and back, whatever its value; every field of a record is listed there or counted
// as one that stays; and bytes that are cut short or of another message are refused.
#include "engine/run/helper_protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace rastello {
namespace {

template <class T>
concept Visited = requires(T& t) {
  VisitFields(t, [](const char*, auto&) {});
};

template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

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
    } else if constexpr (std::is_same_v<T, JpegQuality>) {
      value = *JpegQuality::Of(value.value() % 100 + 1);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      value = {"first " + std::to_string(n), "", "third"};
    } else if constexpr (IsVariant<T>::value) {
      // The alternative held is filled; the tests choose which.
      std::visit([this](auto& alternative) { VisitFields(alternative, *this); }, value);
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
    } else if constexpr (std::is_same_v<T, std::string>) {
      text << value;
    } else if constexpr (std::is_arithmetic_v<T>) {
      text << +value;
    } else if constexpr (std::is_same_v<T, JpegQuality>) {
      text << value.value();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      for (const std::string& item : value) text << item << '|';
    } else if constexpr (IsVariant<T>::value) {
      // The alternative held is named in each of its fields' names.
      const std::string held = prefix + name + "[" + std::to_string(value.index()) + "].";
      std::visit([&](const auto& alternative) { VisitFields(alternative, Lister{lines, held}); }, value);
      return;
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

// `prepare` chooses, for both the plain and the filled record, what the filler cannot: which
// alternative a variant holds.
template <class Record>
void RoundTrip(const std::function<void(Record&)>& prepare = {}) {
  Record plain{};
  Record filled{};
  if (prepare) {
    prepare(plain);
    prepare(filled);
  }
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
  for (const Watermark& watermark : {Watermark(TextWatermark()), Watermark(PictureWatermark())}) {
    SCOPED_TRACE(watermark.index());
    RoundTrip<RunPlan>([&watermark](RunPlan& plan) { plan.watermark = watermark; });
  }
  RoundTrip<ConvertOptions>();
  RoundTrip<FileJob>();
  RoundTrip<FileResult>();
}

// Stands for any value of a record's field, to count the fields by initialising the record.
struct AnyField {
  template <class T>
  operator T() const;  // NOLINT(google-explicit-constructor): never called, only asked about
};

// The fields of an aggregate record, counted as the most values it can be initialised with.
template <class T, class... Fields>
constexpr size_t FieldCount() {
  if constexpr (requires { T{Fields{}..., AnyField{}}; })
    return FieldCount<T, Fields..., AnyField>();
  else
    return sizeof...(Fields);
}

template <class T>
size_t ListedCount() {
  size_t count = 0;
  T record{};
  VisitFields(record, [&count](const char*, auto&) { ++count; });
  return count;
}

// Every record the messages carry, nested ones and each alternative of a variant included:
// its fields are those VisitFields lists and those it counts as staying, no more.
struct Tripwire {
  std::vector<std::string>& faults;
  template <class T>
  void operator()(const char* name, const T&) const {
    if constexpr (IsVariant<T>::value) {
      EachAlternative<T>(name, std::make_index_sequence<std::variant_size_v<T>>());
    } else if constexpr (IsVector<T>::value) {
      (*this)(name, typename T::value_type{});
    } else if constexpr (Visited<T>) {
      Check<T>(name);
    }
  }
  template <class V, size_t... I>
  void EachAlternative(const char* name, std::index_sequence<I...>) const {
    ((*this)(name, std::variant_alternative_t<I, V>{}), ...);
  }
  template <class T>
  void Check(const char* name) const {
    static_assert(std::is_aggregate_v<T>, "a record that travels is an aggregate, so its fields can be counted");
    size_t stays = 0;
    if constexpr (requires { T::kFieldsNotSent; }) stays = T::kFieldsNotSent;
    const size_t fields = FieldCount<T>(), listed = ListedCount<T>();
    if (fields != listed + stays)
      faults.push_back(std::string(name) + ": " + std::to_string(fields) + " fields, " + std::to_string(listed) +
                       " listed in VisitFields and " + std::to_string(stays) + " that stay");
    T record{};
    VisitFields(record, *this);
  }
};

TEST(HelperProtocol, EveryFieldOfARecordTravelsOrIsCountedAsStaying) {
  std::vector<std::string> faults;
  const Tripwire tripwire{faults};
  tripwire.Check<RunPlan>("plan");
  tripwire.Check<ConvertOptions>("options");
  tripwire.Check<FileJob>("job");
  tripwire.Check<FileResult>("result");
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// The count itself: a record with a field beyond its list is found out.
struct Listed {
  int a = 0;
  std::string b;
};
struct OneMore {
  int a = 0;
  std::string b;
  bool forgotten = false;
};
template <class Visitor>
void VisitFields(Listed& r, Visitor&& v) {
  v("a", r.a);
  v("b", r.b);
}
template <class Visitor>
void VisitFields(OneMore& r, Visitor&& v) {
  v("a", r.a);
  v("b", r.b);
}

TEST(HelperProtocol, TheTripwireCountsAFieldTheListForgets) {
  std::vector<std::string> faults;
  Tripwire{faults}.Check<Listed>("listed");
  EXPECT_TRUE(faults.empty());
  Tripwire{faults}.Check<OneMore>("one more");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0], "one more: 3 fields, 2 listed in VisitFields and 0 that stay");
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
