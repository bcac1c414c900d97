/*
 * Fixed numbers for the windows, the main window's controls, its menu items and the controls of
 * the other windows; WxId turns any of them into a wxWidgets id. Numbers recur between groups (0
 * is kMainWindow, kContainer and kItemNew), so a number is unique only within its group, and the
 * main window tells controls and menu items apart by event type as well as by id. The gaps between
 * numbers are unused.
 */
#pragma once
// The numbers of windows, gadgets and menu items. As wxWidgets ids they are moved past the
// toolkit's reserved range, so that none is 0 or one of wxWidgets' own.
namespace rastello::gui {

// 10000 keeps every id clear of 0 and of wxWidgets' own range: WxId(kConvertButton) is 10008,
// WxId(kPreviewScore) 10412.
inline constexpr int kIdBase = 10000;
// constexpr, so an id can be worked out where it is bound, as in WxId(kConvertButton).
constexpr int WxId(int number) { return kIdBase + number; }

// Windows.
inline constexpr int kMainWindow = 0;
inline constexpr int kPreferencesWindow = 1;
inline constexpr int kProgressWindow = 3;
inline constexpr int kCustomConverterWindow = 6;
inline constexpr int kAboutWindow = 8;
inline constexpr int kUninstallWindow = 10;
inline constexpr int kPreviewWindow = 14;

// Main window gadgets.
inline constexpr int kContainer = 0;
inline constexpr int kInputLabel = 1;
inline constexpr int kInputField = 2;
inline constexpr int kOutputFolderLabel = 4;
inline constexpr int kOutputFolderBox = 5;
inline constexpr int kOutputFormatLabel = 6;
inline constexpr int kOutputFormatBox = 7;
inline constexpr int kConvertButton = 8;
inline constexpr int kNoticeLine = 11;

// Menu items, toolbar buttons and shortcuts of the main window share one id space.
inline constexpr int kItemNew = 0;
inline constexpr int kItemExit = 3;
inline constexpr int kItemSelectInputFile = 5;
inline constexpr int kItemSelectInputFolder = 6;
inline constexpr int kItemSelectOutputFolder = 7;
inline constexpr int kItemOutputFormatOptions = 8;
inline constexpr int kItemShowQueue = 9;
inline constexpr int kItemLoadSettings = 10;
inline constexpr int kItemSaveSettings = 11;
inline constexpr int kItemConvert = 14;
inline constexpr int kItemCustomConverter = 16;
inline constexpr int kItemPreferences = 17;
inline constexpr int kItemManual = 18;
inline constexpr int kItemSendFeedback = 21;
inline constexpr int kItemVisitHomepage = 22;
inline constexpr int kItemCheckForNewVersion = 23;
inline constexpr int kItemAbout = 24;
inline constexpr int kItemPreview = 25;

// Progress window.
inline constexpr int kProgressFile = 348;
inline constexpr int kProgressTime = 349;
inline constexpr int kProgressBar = 350;
inline constexpr int kProgressOk = 351;
inline constexpr int kProgressFailures = 352;
inline constexpr int kProgressStop = 353;
inline constexpr int kProgressOpenFolder = 354;

// Custom converter window.
inline constexpr int kConverterFromLabel = 358;
inline constexpr int kConverterFrom = 359;
inline constexpr int kConverterToLabel = 360;
inline constexpr int kConverterTo = 361;
inline constexpr int kConverterSearch = 362;
inline constexpr int kConverterCancel = 363;

// About window.
inline constexpr int kAboutBanner = 369;
inline constexpr int kAboutTitle = 371;
inline constexpr int kAboutNotice = 372;
inline constexpr int kAboutFrame = 373;
inline constexpr int kAboutWebLabel = 374;
inline constexpr int kAboutEmailLabel = 375;
inline constexpr int kAboutWebLink = 376;
inline constexpr int kAboutEmailLink = 377;
inline constexpr int kAboutOk = 381;

// What will be converted.
inline constexpr int kQueueWindow = 12;
inline constexpr int kQueueList = 390;
inline constexpr int kQueueRemove = 391;

// Preview window.
inline constexpr int kPreviewFile = 400;
inline constexpr int kPreviewView = 401;
inline constexpr int kPreviewSize = 402;
inline constexpr int kPreviewDetails = 403;
inline constexpr int kPreviewQuality = 404;
inline constexpr int kPreviewQualityValue = 405;
inline constexpr int kPreviewChroma = 406;
inline constexpr int kPreviewSaveAs = 407;
inline constexpr int kPreviewFit = 408;
inline constexpr int kPreviewActual = 409;
inline constexpr int kPreviewZoomIn = 410;
inline constexpr int kPreviewZoomOut = 411;
inline constexpr int kPreviewScore = 412;

}  // namespace rastello::gui
