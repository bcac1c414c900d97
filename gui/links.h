#pragma once
// Where the windows send the user: web pages, the feedback mail and the manual, handed to the
// desktop's "open" action.
#include <functional>
#include <string>
#include <string_view>

namespace rastello::gui {

// Starts `xdg-open` (found on PATH, no shell) with the URL, mail link or file name and does
// not wait for it. When `ended` is given, it is called once xdg-open has ended, on a thread of
// its own (at once when there is no xdg-open), with whether it opened the target: xdg-open
// found and ending with status 0.
void OpenUrl(const std::string& target, std::function<void(bool opened)> ended = nullptr);

// Lower case, at most 12 characters, then only 0-9, A-Z and a-z: " .PNG " gives "png".
std::string CleanExtension(std::string_view text);

// The maker's page that lists converters from one extension to another.
std::string ConverterSearchUrl(const std::string& from, const std::string& to);
// The text with every byte but letters, digits and "-._~" written as "%" and two hex digits,
// as a URL's query carries it.
std::string PercentEncoded(std::string_view text);
// "mailto:" to the support address with the program's title in the subject.
std::string FeedbackUrl();
// Where the manual, the themes and other data lie: the program's folder when it holds gfx/
// (a build tree), else share/rastello/ beside the program's bin/ (an installed tree, moved or
// not), else the configured data folder. Ends in "/".
std::string DataFolder();
// The user manual, rastello.html in the data folder.
std::string ManualPath();

}  // namespace rastello::gui
