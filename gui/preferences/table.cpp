/*
 * Holds the whole preferences layout as one constant table: nine pages, each a list of row entries
 * and, for some, named areas of further rows. Each row pairs a label key with a control kind and
 * the "Group/Key" setting it edits, plus its items, slider range, second setting or switch fields.
 * MakePages builds the table once, on the first call to PreferencePages, and it is only read after
 * that. It is read both when the window builds and fills its rows and when SettingsToSave decides
 * which settings go back to their defaults.
 */
#include "gui/preference_rows.h"

namespace rastello::gui {

namespace {

using K = RowKind;

// Item lists shared by several rows. A single-unit list like kPixels gives a Value row one fixed
// unit; the frame sides and the watermark's leading, padding and offsets all use it.
const std::vector<const char*> kPixels = {"Pixels"};
// Choices store positions, so this order is what gets stored: 0 for "Bound Image" and 1 for "Bound
// Frame", for both the text and the image watermark.
const std::vector<const char*> kBoundaries = {"Bound Image", "Bound Frame"};
// Nine anchors in reading order, three per line of the grid, so a stored position p has its
// vertical place at p / 3 and its horizontal place at p % 3. For example, 5 is Middle-Right.
const std::vector<const char*> kPositions = {"Top-Left",    "Top-Center",    "Top-Right",
                                             "Middle-Left", "Middle-Center", "Middle-Right",
                                             "Bottom-Left", "Bottom-Center", "Bottom-Right"};

// Builds the pages in display order. The entries fill RowEntry fields in declaration order, so the
// values after the items are low, high, second and then the switch fields. For example, Image
// Quality takes its 1..100 range from low and high, and a Value or ColourList row names its second
// setting in the seventh place.
std::vector<PageEntry> MakePages() {
  // Rows whose position selects an area name it in their areas pairs. Frame Type at 1 shows the
  // "frame" rows and at 0 none; Watermark Type at 1 shows "text", at 2 "image" and at 0 neither.
  // The Output page's "jpg" area is named by its extension and has no such pair on the Output
  // Format row, so SettingsToSave never resets its rows.
  return {
      {"General",
       {{"Language", K::Language, "General/Language"},
        {"Check For Updates", K::Choice, "General/Update Range",
         {"Every day", "Every week", "Every month", "Every 3 months", "Every 6 months", "Never"}},
        {"Save window position", K::Check, "General/Save Window Position"}}},
      {"Interface",
       {{"UI Theme", K::Themes, "Interface/UI Theme"},
        {"UI Size", K::Choice, "Interface/UI Size", {"Small", "Medium", "Large"}}}},
      // PNG, the one input format, has no options of its own.
      {"Input", {{"Input Format", K::Formats, "Input/Format"}}},
      {"Output",
       {{"Output Format", K::Formats, "Output/Format"}},
       {{"jpg",
         {{"Bits Per Pixel", K::Depths, "Output/JPG BPP"},
          {"Image Quality", K::Slider, "Output/JPG Quality", {}, 1, 100},
          {"Chroma Subsampling", K::Choice, "Output/JPG Chroma", {"None", "Low", "Medium", "High"}},
          {"Save As", K::Choice, "Output/JPG Save As",
           {"Baseline Standard", "Baseline Simple", "Baseline Optimized", "Progressive"}}}}}},
      {"Transform",
       {{"Image Rotation", K::Check, "Transform/Do Image Rotation", {}, 0, 0, nullptr, {1}, {1, 3}},
        {"Rotation Type", K::Choice, "Transform/Image Rotation Type", {"Simple Rotation", "Advanced Rotation"}},
        {"Rotation Angle", K::Slider, "Transform/Image Rotation", {}, 0, 360},
        {"Background Color", K::ColourButton, "Transform/Image Rotation Back Color"},
        {"Image Resize", K::Check, "Transform/Do Image Resize", {}, 0, 0, nullptr, {1}, {5, 9}},
        {"Image Width", K::Value, "Transform/Image Width", {"Pixels", "Percent"}, 0, 0, "Transform/Image Width Unit"},
        {"Image Height", K::Value, "Transform/Image Height", {"Pixels", "Percent"}, 0, 0,
         "Transform/Image Height Unit"},
        {"Keep Aspect Ratio", K::Check, "Transform/Keep Aspect Ratio"},
        {"Resize Type", K::Choice, "Transform/Image Resize Type", {"All Images", "Large Images"}},
        {"Resize Algorithm", K::Choice, "Transform/Image Resize Algorithm",
         {"Box", "Bilinear", "Bspline", "Bicubic", "Catmullrom", "Lanczos"}},
        {"Image Flip Horizontal", K::Check, "Transform/Do Image Flip Horizontal"},
        {"Image Flip Vertical", K::Check, "Transform/Do Image Flip Vertical"}}},
      {"Adjustment",
       {{"Image Brightness", K::Brightness, "Adjustment/Image Brightness"},
        {"Image Contrast", K::Brightness, "Adjustment/Image Contrast"},
        {"Image Gamma", K::Gamma, "Adjustment/Image Gamma"},
        {"Image Invert", K::Check, "Adjustment/Image Invert"},
        {"Image Greyscale", K::Check, "Adjustment/Do Image Greyscale"},
        {"Image Threshold", K::Check, "Adjustment/Do Image Threshold", {}, 0, 0, nullptr, {1}, {6, 6}},
        {"Threshold Level", K::Slider, "Adjustment/Image Threshold", {}, 0, 255},
        {"Image Dither", K::Check, "Adjustment/Do Image Dither", {}, 0, 0, nullptr, {1}, {8, 8}},
        {"Dither Algorithm", K::Choice, "Adjustment/Image Dither Algorithm",
         {"FS", "Bayer4", "Bayer8", "Bayer16", "Cluster6", "Cluster8", "Cluster16"}}}},
      {"Frame",
       {{"Frame Type", K::Choice, "Frame/Do Frame", {"None", "Frame Solid"}, 0, 0, nullptr, {}, {-1, -1}, -1,
         {{1, "frame"}}}},
       {{"frame",
         {{"Left", K::Value, "Frame/Solid Left", kPixels},
          {"Right", K::Value, "Frame/Solid Right", kPixels},
          {"Top", K::Value, "Frame/Solid Top", kPixels},
          {"Bottom", K::Value, "Frame/Solid Bottom", kPixels},
          {"Left Color", K::ColourButton, "Frame/Solid Left Color"},
          {"Right Color", K::ColourButton, "Frame/Solid Right Color"},
          {"Top Color", K::ColourButton, "Frame/Solid Top Color"},
          {"Bottom Color", K::ColourButton, "Frame/Solid Bottom Color"},
          {"Opacity", K::Slider, "Frame/Solid Opacity", {}, 1, 255}}}}},
      {"Watermark",
       {{"Watermark Type", K::Choice, "Watermark/Do Watermark", {"None", "Watermark Text", "Watermark Image"}, 0, 0,
         nullptr, {}, {-1, -1}, -1, {{1, "text"}, {2, "image"}}}},
       {{"text",
         {{"Text", K::Text, "Watermark/Text"},
          {"Font", K::FontList, "Watermark/Font"},
          {"Font Size", K::Value, "Watermark/Font Size", {"Points"}},
          {"Font Leading", K::Value, "Watermark/Font Leading", kPixels},
          {"Font Color", K::ColourList, "Watermark/Font Color", {}, 0, 0, "Watermark/Font Colors"},
          {"Font Style", K::Choice, "Watermark/Font Style", {"Regular", "Bold", "Italic", "Bold Italic"}},
          {"Font Effect", K::Choice, "Watermark/Font Effect", {"None", "Underline", "Strikeout"}},
          {"Antialiasing", K::Check, "Watermark/Text Antialiasing"},
          {"Text Alignment", K::Choice, "Watermark/Text Alignment", {"Align Left", "Align Center", "Align Right"}},
          {"Text Padding", K::Value, "Watermark/Text Padding", kPixels},
          {"Text Opacity", K::Slider, "Watermark/Text Opacity", {}, 1, 255},
          {"Background Color", K::ColourList, "Watermark/Back Color", {}, 0, 0, "Watermark/Back Colors"},
          {"Background Opacity", K::Slider, "Watermark/Back Opacity", {}, 1, 255},
          {"Boundary", K::Choice, "Watermark/Text Boundary", kBoundaries},
          {"Position", K::Choice, "Watermark/Text Position", kPositions},
          {"X-Offset", K::Value, "Watermark/Text X Offset", kPixels},
          {"Y-Offset", K::Value, "Watermark/Text Y Offset", kPixels},
          {"Rotation Angle", K::Slider, "Watermark/Text Rotation", {}, 0, 360},
          {"Size", K::Choice, "Watermark/Text Size", {"Fixed"}, 0, 0, nullptr, {1}, {-1, -1}, 19},
          {"Scale", K::Slider, "Watermark/Text Scale", {}, 1, 200}}},
        {"image",
         {{"Image", K::ImageFile, "Watermark/Image"},
          {"Image Greyscale", K::Check, "Watermark/Image Greyscale"},
          {"Opacity", K::Slider, "Watermark/Image Opacity", {}, 1, 255},
          {"Boundary", K::Choice, "Watermark/Image Boundary", kBoundaries},
          {"Position", K::Choice, "Watermark/Image Position", kPositions},
          {"X-Offset", K::Value, "Watermark/Image X Offset", kPixels},
          {"Y-Offset", K::Value, "Watermark/Image Y Offset", kPixels},
          {"Rotation Angle", K::Slider, "Watermark/Image Rotation", {}, 0, 360},
          {"Size", K::Choice, "Watermark/Image Size", {"Fixed"}, 0, 0, nullptr, {1}, {-1, -1}, 9},
          {"Scale", K::Slider, "Watermark/Image Scale", {}, 1, 200}}}}},
      {"Advanced",
       {{"Filename Mask", K::Text, "Advanced/Filename Mask"},
        {"File Timestamp", K::Choice, "Advanced/File Timestamp", {"Current", "Original", "Custom"}, 0, 0, nullptr,
         {2}, {2, 2}},
        {"Custom Timestamp", K::DateTime, "Advanced/Custom Timestamp"},
        {"Out Folders History", K::Choice, "Advanced/Out Folders History", {"Clean On Exit", "Keep Folders"}},
        {"Out Folders Number", K::Slider, "Advanced/Out Folders Number", {}, 1, 50},
        {"Keep Subfolders", K::Check, "Advanced/Keep Subfolders", {}, 0, 0, nullptr, {}, {-1, -1}, -1, {}, true}}},
  };
}

}  // namespace

// Returns the one table every caller shares. The function-local static is initialized once, even
// across threads, and lives until the program ends. This keeps references to its entries and the
// const char* names inside them valid for as long as rows hold them.
const std::vector<PageEntry>& PreferencePages() {
  static const std::vector<PageEntry> pages = MakePages();
  return pages;
}

}  // namespace rastello::gui
