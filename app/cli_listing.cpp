/*
 * Turns the option table into the -d listing lines and the command line's error words. A row is
 * listed only when its Listed rule holds for the settings at hand, and ListedLine formats its
 * value by the row's Shown kind. WriteListing walks the listing table in order and asks `stop`
 * after each row, so a fault's message follows the lines that show its values.
 */
#include "app/cli_listing.h"

#include <cstdio>

#include "engine/jpeg/look_search.h"
#include "settings/numbers.h"
#include "settings/vocabulary.h"

namespace rastello {

namespace {

std::string N(int64_t value) { return std::to_string(value); }

// A score as few digits as it needs: "80", "85.5".
std::string Score(double value) {
  char text[32];
  // The value is printed with two decimals, then trailing zeros and a bare point are dropped:
  // 85.50 gives "85.5", 80.00 gives "80".
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string shown = text;
  while (shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return shown;
}

bool Given(const OptionInfo& row, const ListingInput& in) {
  // A run choice counts as given when its text is non-empty; a setting counts as given when it
  // differs from its command-line default, whatever the member's type.
  if (const auto* run = std::get_if<std::string RunChoices::*>(&row.field)) return !(in.run.*(*run)).empty();
  return std::visit([&](auto member) { return !(in.settings.*member == CommandLineDefaults().*member); },
                    std::get<SettingField>(row.field));
}

bool Shows(const OptionInfo& row, const ListingInput& in) {
  switch (row.listed.when) {
    case Listed::Never:
      return false;
    case Listed::Always:
      return true;
    case Listed::Given:
      return Given(row, in);
    case Listed::StepOn: {
      const int8_t on = in.settings.*row.listed.step;
      // A stepValue of 0 lists the row for any non-zero step; any other stepValue lists it only
      // for that exact value.
      return row.listed.stepValue == 0 ? on != 0 : on == row.listed.stepValue;
    }
    case Listed::ManyFiles:
      return in.severalFiles;
  }
  return false;
}

}  // namespace

std::optional<std::string> ListedLine(const OptionInfo& row, const ListingInput& in) {
  if (!row.label || !Shows(row, in)) return std::nullopt;
  const Settings& s = in.settings;
  std::string value;
  if (const auto* run = std::get_if<std::string RunChoices::*>(&row.field)) {
    value = in.run.*(*run);
  } else {
    const SettingField& field = std::get<SettingField>(row.field);
    switch (row.shown) {
      case Shown::Number:
        value = N(NumericValue(s, field));
        break;
      case Shown::Word:
        value = VocabularyWord(row.vocabulary, NumericValue(s, field));
        break;
      case Shown::Text:
        value = s.*std::get<std::string Settings::*>(field);
        break;
      case Shown::Decimals:
        value = FormatFloat(s.*std::get<float Settings::*>(field), 2);
        break;
      case Shown::WithUnit:
        // The field's number, then the vocabulary word for the value of the row's `other` field.
        value = N(NumericValue(s, field)) + " " + VocabularyWord(row.vocabulary, NumericValue(s, row.other));
        break;
      case Shown::Pair:
        value = N(NumericValue(s, field)) + "/" + N(NumericValue(s, row.other));
        break;
      case Shown::LookScore: {
        const std::string& text = s.*std::get<std::string Settings::*>(field);
        const std::optional<double> score = LookTargetOf(text);
        // A target that reads as a score of 0 lists no line; text that reads as no score is shown
        // as written.
        if (score && *score == 0) return std::nullopt;
        value = score ? Score(*score) : text;
        break;
      }
      case Shown::Jobs: {
        const int64_t jobs = NumericValue(s, field);
        // Zero or fewer jobs list as one per core.
        value = jobs > 0 ? N(jobs) : std::string("one per core");
        break;
      }
    }
  }
  return std::string(row.label) + ": " + value;
}

std::optional<std::string> WriteListing(const ListingInput& in, const std::function<void(const std::string&)>& line,
                                        const std::function<std::optional<std::string>(const OptionInfo&)>& stop) {
  for (const OptionInfo& row : ListingTable()) {
    if (std::optional<std::string> text = ListedLine(row, in)) line(*text);
    // The stop check runs whether or not the row was listed, so a fault still ends the listing at
    // its own row.
    if (std::optional<std::string> message = stop(row)) return message;
  }
  return std::nullopt;
}

std::string CommandLineWords(RunFault fault) {
  switch (fault) {
    case RunFault::IncorrectOutputFolder:
      return "Incorrect output folder";
    case RunFault::EmptyOutputFolder:
    case RunFault::InvalidOutputFolder:
      return "Invalid output folder";
    case RunFault::InvalidFormat:
      return "Invalid conversion type";
    case RunFault::InvalidWatermarkFont:
      return "Invalid watermark font";
    case RunFault::EmptyWatermarkImage:
    case RunFault::InvalidWatermarkImage:
      return "Invalid watermark image";
    case RunFault::UpdateWithRunNumbers:
      return "--update cannot be used with %rnd% or %n%";
    case RunFault::UpdateWithCustomDate:
      return "--update cannot be used with --file-timestamp=custom: every output would bear the same date, so "
             "none could show that its input changed";
    default:
      break;
  }
  // A value of an option: "Invalid <word> value", after the option whose value it is.
  for (const OptionInfo& option : OptionTable())
    if (fault != RunFault::None && option.fault == fault && (option.scope & kCommandLine)) return InvalidValue(option);
  // A fault with no words above and no command-line option reporting it, None included, gives an
  // empty string.
  return {};
}

}  // namespace rastello
