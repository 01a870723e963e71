#pragma once
// The pages of the new main window: its main states and the sub-states that name the view
// shown for the selected element. Named here, below every feature, so that any window may
// ask for a page without knowing the main window.

enum TDarvoMainStateKind : unsigned char {
    bmskNone,
    bmskHome,
    bmskContacts,
    bmskLastMsgs,
    bmskLines, // the feeds of channels
    bmskTasks,
    bmskApps,
    bmskLastMarks
};

enum TDarvoSubStateKind : unsigned char {
    bsskNone,
    bsskMessages,
    bsskLines,
    bsskMarks,
    bsskInfo,
    bsskTasks,
    bsskBrowserApp,
    bsskBrowserEditInfo,
    bsskBrowserAddNoticeNews,
    bsskBrowserCustomUrl,
    bsskWebDav,
    bsskGlobalCat,
    bsskGlobalSearch,
    bsskGlobalAddLines,
    bsskGlobalAddApps,
    bsskGlobalSettings,
    bsskUCBNotifications
};
