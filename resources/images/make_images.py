#!/usr/bin/env python3
"""Writes the program's own images: the SVG icons (svg/), the bitmap strips on magenta
(strips/), the nine-patch message bubbles (ninepatch/), the sign-in window's pictures
(pictures/) and the resource list that builds them into the program (SDK/Controls/ControlsImages.qrc).

Run it from anywhere after changing a picture here; the outputs are kept in the
repository, so a build needs nothing but the files. Every picture is drawn from the simple
shapes below and in strip_pictures.py (the strips, each also written as an SVG document,
strips/NAME.svg, that draws its cells sharp at any size): no picture comes from anywhere
else, and the same run always writes the same bytes.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from strip_art import rasterise, to_svg  # noqa: E402
from strip_pictures import STRIP_PICTURES, group, clock, bubble as talk_bubble  # noqa: E402
from strip_pictures import W as WHITE, STEEL, BLUE  # noqa: E402
from strip_pictures import building, check, clipboard, disc_mark, globe, plus  # noqa: E402
from strip_pictures import BROWN, GREEN, RED, SLATE, SKY  # noqa: E402
from strip_art import fill, C, R  # noqa: E402
from login_pictures import login_background, login_logo  # noqa: E402
from smiley_pictures import smiley_strip, emoji_sheet, smiley_svg, emoji_svg  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# --- SVG icons ------------------------------------------------------------------------
# Shapes on a 16 x 16 drawing; "C" is the main colour and "W" the second one.

GLYPHS = {
    "circle": '<circle cx="8" cy="8" r="7" fill="C"/>',
    "ring": '<circle cx="8" cy="8" r="6" fill="none" stroke="C" stroke-width="2"/>',
    "dot": '<circle cx="8" cy="8" r="4" fill="C"/>',
    "square": '<rect x="1" y="1" width="14" height="14" fill="C"/>',
    "cross": '<path d="M3 3 L13 13 M13 3 L3 13" stroke="C" stroke-width="2.2" stroke-linecap="round" fill="none"/>',
    "plus": '<path d="M8 2 V14 M2 8 H14" stroke="C" stroke-width="2.4" stroke-linecap="round" fill="none"/>',
    "minus": '<path d="M2 8 H14" stroke="C" stroke-width="2.4" stroke-linecap="round"/>',
    "check": '<path d="M2.5 8.5 L6.5 12.5 L13.5 3.5" stroke="C" stroke-width="2.2" fill="none" stroke-linecap="round" stroke-linejoin="round"/>',
    "arrow_up": '<path d="M8 2 L14 9 H10 V14 H6 V9 H2 Z" fill="C"/>',
    "arrow_up2": '<path d="M8 0.8 L14.5 7 H11 V9 H5 V7 H1.5 Z M5 10.5 H11 V12.3 H5 Z M5 13.6 H11 V15.2 H5 Z" fill="C"/>',
    "arrow_down": '<path d="M8 14 L14 7 H10 V2 H6 V7 H2 Z" fill="C"/>',
    "arrow_left": '<path d="M2 8 L9 2 V6 H14 V10 H9 V14 Z" fill="C"/>',
    "chevron_down": '<path d="M2 5 L8 11 L14 5" stroke="C" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/>',
    "chevron_right": '<path d="M5 2 L11 8 L5 14" stroke="C" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/>',
    "triangle_down": '<path d="M1 4 H15 L8 13 Z" fill="C"/>',
    # The mark laid over an icon that opens a menu: small, low in the bottom-right corner
    # (where the image list's offset moves it one unit right and one and a half down), below
    # the icons it marks, so that none of their pixels is drawn over; white with a thin dark
    # edge, so that it reads on a dark header and on white alike.
    "dropmark_corner": '<path d="M10.5 12.6 H14.5 L12.5 14.4 Z" fill="W" stroke="C" stroke-width="0.5" stroke-linejoin="round"/>',
    "dots_h": '<circle cx="3" cy="8" r="1.7" fill="C"/><circle cx="8" cy="8" r="1.7" fill="C"/><circle cx="13" cy="8" r="1.7" fill="C"/>',
    "menu": '<path d="M2 4 H14 M2 8 H14 M2 12 H14" stroke="C" stroke-width="2" stroke-linecap="round"/>',
    "search": '<circle cx="6.5" cy="6.5" r="4.5" fill="none" stroke="C" stroke-width="2"/><path d="M10 10 L14.5 14.5" stroke="C" stroke-width="2.4" stroke-linecap="round"/>',
    "gear": '<circle cx="8" cy="8" r="5" fill="none" stroke="C" stroke-width="3" stroke-dasharray="2.2 1.7"/><circle cx="8" cy="8" r="2.6" fill="none" stroke="C" stroke-width="1.6"/>',
    "envelope": '<rect x="1" y="3" width="14" height="10" rx="1.5" fill="C"/><path d="M1.8 4 L8 9 L14.2 4" stroke="W" stroke-width="1.3" fill="none"/>',
    "person": '<circle cx="8" cy="5" r="3.2" fill="C"/><path d="M2 15 C2 10.5 4.5 9 8 9 C11.5 9 14 10.5 14 15 Z" fill="C"/>',
    "avatar": '<circle cx="8" cy="8" r="8" fill="W"/><circle cx="8" cy="6" r="3" fill="C"/><path d="M3 13.5 C3.5 10.5 5.5 9.5 8 9.5 C10.5 9.5 12.5 10.5 13 13.5 C11.8 14.8 10 15.5 8 15.5 C6 15.5 4.2 14.8 3 13.5 Z" fill="C"/>',
    "group": '<circle cx="5.5" cy="5.5" r="2.5" fill="C"/><circle cx="11" cy="6" r="2.2" fill="C"/><path d="M0.5 14 C0.5 10 2.5 9 5.5 9 C8.5 9 10.5 10 10.5 14 Z M9.5 9.2 C12.5 8.8 15.5 9.8 15.5 13.5 H11.5 C11.5 11.5 11 10.2 9.5 9.2 Z" fill="C"/>',
    "flag": '<path d="M3 1 V15" stroke="C" stroke-width="1.6"/><path d="M3.8 2 H13 L11 5.5 L13 9 H3.8 Z" fill="C"/>',
    "folder": '<path d="M1 3 H6 L7.5 4.5 H15 V13 H1 Z" fill="C"/><rect x="1" y="6" width="14" height="7" fill="W" opacity="0.25"/>',
    "clock": '<circle cx="8" cy="9" r="6" fill="C"/><circle cx="8" cy="9" r="4.6" fill="W"/><path d="M8 6 V9 H10.5" stroke="C" stroke-width="1.4" fill="none"/><path d="M1.5 4 L4 1.5 M14.5 4 L12 1.5" stroke="C" stroke-width="1.6" stroke-linecap="round"/>',
    "phone": '<path d="M3.5 1.5 L6 1.5 L7 5 L5.2 6.2 C6 8 8 10 9.8 10.8 L11 9 L14.5 10 V12.5 C14.5 13.6 13.6 14.5 12.5 14.5 C7 14.5 1.5 9 1.5 3.5 C1.5 2.4 2.4 1.5 3.5 1.5 Z" fill="C"/>',
    "pencil": '<path d="M2 14 L2.8 10.6 L10.8 2.6 L13.4 5.2 L5.4 13.2 Z" fill="C"/><path d="M9.6 3.8 L12.2 6.4" stroke="W" stroke-width="1"/>',
    "clip": '<path d="M11 5 L6 10.5 C5.2 11.3 4 11.3 3.3 10.5 C2.6 9.8 2.6 8.6 3.4 7.8 L9.2 2 C10.4 0.8 12.2 0.8 13.3 2 C14.4 3.1 14.4 4.9 13.2 6 L7.6 11.6" stroke="C" stroke-width="1.5" fill="none" stroke-linecap="round"/>',
    "bell": '<path d="M8 1.5 C11 1.5 12.5 4 12.5 7 V10.5 L14 12.5 H2 L3.5 10.5 V7 C3.5 4 5 1.5 8 1.5 Z" fill="C"/><circle cx="8" cy="14" r="1.6" fill="C"/>',
    "info": '<circle cx="8" cy="8" r="7" fill="C"/><rect x="7" y="7" width="2" height="5.5" fill="W"/><circle cx="8" cy="4.6" r="1.2" fill="W"/>',
    "important": '<circle cx="8" cy="8" r="7" fill="C"/><rect x="7" y="3" width="2" height="6.5" fill="W"/><circle cx="8" cy="12" r="1.2" fill="W"/>',
    "laugh": '<circle cx="8" cy="8" r="7" fill="C"/><path d="M4.3 6.6 L5.6 5.2 L6.9 6.6 M9.1 6.6 L10.4 5.2 L11.7 6.6" stroke="W" stroke-width="1.2" fill="none" stroke-linecap="round"/><path d="M4 8.6 H12 C12 11.4 10.2 13 8 13 C5.8 13 4 11.4 4 8.6 Z" fill="W"/>',
    "star": '<path d="M8 1 L10.1 5.6 L15 6.1 L11.3 9.4 L12.4 14.3 L8 11.8 L3.6 14.3 L4.7 9.4 L1 6.1 L5.9 5.6 Z" fill="C"/>',
    "pin": '<path d="M5 1.5 H11 L10 6 L12.5 9 H8.8 L8 15 L7.2 9 H3.5 L6 6 Z" fill="C"/>',
    "file": '<path d="M3 1 H10 L13 4 V15 H3 Z" fill="C"/><path d="M10 1 V4 H13" fill="W"/>',
    "save": '<path d="M2 2 H12 L14 4 V14 H2 Z" fill="C"/><rect x="4.5" y="2" width="6" height="4" fill="W"/><rect x="4" y="9" width="8" height="5" fill="W"/>',
    "link": '<rect x="1.5" y="5.5" width="8" height="5" rx="2.5" fill="none" stroke="C" stroke-width="1.6"/><rect x="6.5" y="5.5" width="8" height="5" rx="2.5" fill="none" stroke="C" stroke-width="1.6"/>',
    "home": '<path d="M8 1.5 L15 8 H13 V14.5 H9.5 V10 H6.5 V14.5 H3 V8 H1 Z" fill="C"/>',
    "apps": '<rect x="1.5" y="1.5" width="5.5" height="5.5" rx="1" fill="C"/><rect x="9" y="1.5" width="5.5" height="5.5" rx="1" fill="C"/><rect x="1.5" y="9" width="5.5" height="5.5" rx="1" fill="C"/><rect x="9" y="9" width="5.5" height="5.5" rx="1" fill="C"/>',
    "bubble": '<path d="M2 2 H14 V11 H7 L3.5 14.5 V11 H2 Z" fill="C"/>',
    "bubble_lines": '<path d="M1.5 2 H14.5 V11 H7 L3.5 14.5 V11 H1.5 Z" fill="C"/><path d="M4 5 H12 M4 8 H10" stroke="W" stroke-width="1.3"/>',
    "news": '<rect x="1.5" y="2.5" width="13" height="11" rx="1.2" fill="C"/><path d="M3.5 5.5 H12.5 M3.5 8 H12.5 M3.5 10.5 H9" stroke="W" stroke-width="1.2"/>',
    "tab_info": '<rect x="1" y="1" width="14" height="14" rx="3" fill="none" stroke="C" stroke-width="1.6"/><rect x="7.1" y="6.8" width="1.8" height="5" fill="C"/><circle cx="8" cy="4.6" r="1.1" fill="C"/>',
    "repost": '<path d="M3 6 V4.5 H11 V2 L14.5 5.5 L11 9 V6.5 H5 V6 Z M13 10 V11.5 H5 V14 L1.5 10.5 L5 7 V9.5 H11 V10 Z" fill="C"/>',
    "reply": '<path d="M6 3 L1.5 7.5 L6 12 V9.2 C9.5 9.2 12 10.2 14.5 13.5 C13.8 9 11.3 6 6 5.8 Z" fill="C"/>',
    "copy": '<rect x="5" y="5" width="9" height="10" rx="1" fill="C"/><rect x="2" y="1.5" width="9" height="10" rx="1" fill="none" stroke="C" stroke-width="1.4"/>',
    "picture": '<rect x="1" y="2.5" width="14" height="11" rx="1.2" fill="C"/><circle cx="5" cy="6" r="1.6" fill="W"/><path d="M2.5 12 L6.5 8 L9 10.5 L11 8.5 L13.5 12 Z" fill="W"/>',
    "smile": '<circle cx="8" cy="8" r="7" fill="C"/><circle cx="5.6" cy="6.3" r="1.1" fill="W"/><circle cx="10.4" cy="6.3" r="1.1" fill="W"/><path d="M4.5 9.5 C6 12.3 10 12.3 11.5 9.5" stroke="W" stroke-width="1.3" fill="none"/>',
    "send": '<path d="M1 2 L15 8 L1 14 L2.8 8.8 L9 8 L2.8 7.2 Z" fill="C"/>',
    "globe": '<circle cx="8" cy="8" r="6.5" fill="none" stroke="C" stroke-width="1.4"/><ellipse cx="8" cy="8" rx="2.8" ry="6.5" fill="none" stroke="C" stroke-width="1.2"/><path d="M1.5 8 H14.5" stroke="C" stroke-width="1.2"/>',
    "pc": '<rect x="1" y="2" width="14" height="9" rx="1" fill="C"/><rect x="5" y="13" width="6" height="1.6" fill="C"/><rect x="7.2" y="11" width="1.6" height="2" fill="C"/>',
    "laptop": '<rect x="3" y="3" width="10" height="7.5" rx="0.8" fill="C"/><path d="M0.5 12 H15.5 L14.5 13.8 H1.5 Z" fill="C"/>',
    "mobile": '<rect x="4" y="1" width="8" height="14" rx="1.5" fill="C"/><rect x="5.3" y="2.8" width="5.4" height="9" fill="W"/>',
    "tabs": '<rect x="1" y="4" width="14" height="10" rx="1" fill="C"/><rect x="1" y="2" width="6" height="3" rx="1" fill="C"/>',
    "market": '<path d="M1 3 H3 L5 11 H13 L14.5 5 H4" stroke="C" stroke-width="1.5" fill="none" stroke-linejoin="round"/><circle cx="6" cy="13.5" r="1.3" fill="C"/><circle cx="12" cy="13.5" r="1.3" fill="C"/>',
    "expand": '<path d="M2 6 V2 H6 M10 2 H14 V6 M14 10 V14 H10 M6 14 H2 V10" stroke="C" stroke-width="1.8" fill="none"/>',
    "upgrade": '<circle cx="8" cy="8" r="7" fill="C"/><path d="M8 3.5 L12 8 H9.5 V12.5 H6.5 V8 H4 Z" fill="W"/>',
    "status_pill": '<rect x="1" y="5" width="14" height="6" rx="3" fill="C"/>',
    "preloader": "",
    "window": '<rect x="1" y="2" width="14" height="12" rx="1.5" fill="C"/><rect x="2.5" y="5" width="11" height="7.5" rx="0.5" fill="W"/>',
    "error": '<circle cx="8" cy="8" r="7" fill="C"/><path d="M5.3 5.3 L10.7 10.7 M10.7 5.3 L5.3 10.7" stroke="W" stroke-width="1.8" stroke-linecap="round"/>',
    "question": '<circle cx="8" cy="8" r="7" fill="C"/><path d="M5.9 6.1 C5.9 4.8 6.8 4 8 4 C9.3 4 10.1 4.8 10.1 5.9 C10.1 7.2 8.7 7.5 8.2 8.3 C8 8.6 8 9 8 9.5" stroke="W" stroke-width="1.5" fill="none" stroke-linecap="round"/><circle cx="8" cy="12" r="1" fill="W"/>',
    # The stages of a task: worked out (a ring with its centre), the parts done (a light ring
    # filled by the share done, from twelve o'clock on), done (a check on a disc) and
    # verified (a check on a seal).
    "stage_prework": '<circle cx="8" cy="8" r="6" fill="none" stroke="C" stroke-width="2"/><circle cx="8" cy="8" r="2.5" fill="C"/>',
    "stage_25": '<circle cx="8" cy="8" r="6" fill="none" stroke="W" stroke-width="2"/><path d="M8 8 V1 A7 7 0 0 1 15 8 Z" fill="C"/>',
    "stage_50": '<circle cx="8" cy="8" r="6" fill="none" stroke="W" stroke-width="2"/><path d="M8 8 V1 A7 7 0 0 1 8 15 Z" fill="C"/>',
    "stage_75": '<circle cx="8" cy="8" r="6" fill="none" stroke="W" stroke-width="2"/><path d="M8 8 V1 A7 7 0 1 1 1 8 Z" fill="C"/>',
    "stage_done": '<circle cx="8" cy="8" r="7" fill="C"/><path d="M4.6 8.3 L7 10.7 L11.5 5.6" stroke="W" stroke-width="1.8" fill="none" stroke-linecap="round" stroke-linejoin="round"/>',
    "stage_verified": '<path d="M8.00 0.40 L9.63 1.91 L11.80 1.42 L12.45 3.55 L14.58 4.20 L14.09 6.37 L15.60 8.00 L14.09 9.63 L14.58 11.80 L12.45 12.45 L11.80 14.58 L9.63 14.09 L8.00 15.60 L6.37 14.09 L4.20 14.58 L3.55 12.45 L1.42 11.80 L1.91 9.63 L0.40 8.00 L1.91 6.37 L1.42 4.20 L3.55 3.55 L4.20 1.42 L6.37 1.91 Z" fill="C"/><path d="M4.9 8.2 L7.1 10.4 L11.2 5.8" stroke="W" stroke-width="1.7" fill="none" stroke-linecap="round" stroke-linejoin="round"/>',
    "warning": '<path d="M8 1.6 L14.8 13.8 H1.2 Z" fill="C" stroke="C" stroke-width="1.2" stroke-linejoin="round"/><rect x="7.15" y="5.4" width="1.7" height="5" rx="0.6" fill="W"/><circle cx="8" cy="12" r="0.95" fill="W"/>',
}

# Name, shape, main colour, second colour, extra root attributes, variant table.
W = "#FFFFFF"
ICONS = [
    ("SVG_ADD_AWAY", "clock", "#F2A900", W, "", ""),
    ("SVG_ADD_NA", "minus", "#E07B00", W, "", ""),
    ("SVG_ADD_DND", "circle", "#D62D20", W, "", ""),
    ("SVG_ADD_STATUS_DELETED", "cross", "#8C8C8C", W, "", ""),
    ("SVG_FORUM_MSG_REPOST_ICON", "repost", "#4A6FA5", W, "", ""),
    ("SVG_FORUM_MSG_AVATAR_REPOST_ICON", "repost", "#FFFFFF", W, "", ""),
    ("SVG_CONTACT_GROUP_DOWN", "chevron_down", "#000000", W, "", "def:#000000;small:-s50%;mrkrb:-s40_60_60%;mrklb:-s40_0_60%,#FF00FF"),
    ("SVG_CONTACT_GROUP_RIGHT", "chevron_right", "#000000", W, "", "def:#000000;small:-s50%;mrkrb:-s40_60_60%;mrklb:-s40_0_60%,#FF00FF"),
    ("SVG_DROPMARK", "dropmark_corner", "#5A6B85", W, "", ""),
    ("SVG_UNREAD_STATUS0", "dot", "#B0B8C4", W, "", ""),
    ("SVG_UNREAD_STATUS1", "dot", "#3A8DDE", W, "", ""),
    ("SVG_UNREAD_STATUS2", "dot", "#2BB24C", W, "", ""),
    ("SVG_UNREAD_STATUS3", "dot", "#E03C31", W, "", ""),
    ("SVG_CIRCLE_DARK_BLUE", "circle", "#182D50", W, "", ""),
    ("SVG_CIRCLE_BTN_EMPTY", "ring", "#5E6878", W, "", ""),
    ("SVG_FORUM_MSG_NEWS", "news", "#65799E", W, "", "def:#65799E,#FFFFFF;dark:#FFFFFF,#65799E;inwhite:#FFFFFF,#65799E"),
    ("SVG_FORUM_MSG_NEWS_LINK", "link", "#65799E", W, "", ""),
    ("SVG_FORUM_MSG_IMPORTANT_ICON", "important", "#E03C31", W, "", "def:#E03C31;gray:#9D9D9C"),
    ("SVG_FORUM_COMMENT_REPLY", "reply", "#65799E", W, "", ""),
    ("SVG_TAB_INFO_WHITE", "tab_info", "#FFFFFF", W, "", ""),
    ("SVG_TAB_INFO_DARK", "tab_info", "#182D50", W, "", ""),
    ("SVG_LIVE_MSG", "bubble", "#2BB24C", W, "", ""),
    ("SVG_TAB_MESSAGES_WHITE", "bubble_lines", "#FFFFFF", "#182D50", "", ""),
    ("SVG_TAB_MESSAGES_DARK", "bubble_lines", "#182D50", W, "", ""),
    ("SVG_TAB_FORUMS_WHITE", "news", "#FFFFFF", "#182D50", "", ""),
    ("SVG_TAB_FORUMS_DARK", "news", "#182D50", W, "", ""),
    ("SVG_TAB_MARKS", "flag", "#FFFFFF", W, "", ""),
    ("SVG_TAB_MARKS_DARK", "flag", "#182D50", W, "", ""),
    ("SVG_TAB_MARKS_FLAG", "flag", "#E03C31", W, "", ""),
    ("SVG_ALARM_CLOCK_COLOR", "clock", "#F28C28", W, "", "def:#F28C28,#FFFFFF;inwhite:#FFFFFF,#F28C28"),
    ("SVG_ALARM_CLOCK_GRAY", "clock", "#666666", W, "", ""),
    ("SVG_ALARM_CLOCK_COLOR_IN_WHITE", "clock", "#FFFFFF", "#F28C28", "", ""),
    ("SVG_ALARM_CLOCK_COLOR_WAIT", "clock", "#3A8DDE", W, "", ""),
    ("SVG_MARK_FOLDER", "folder", "#7A8CA8", W, "", "def:#7A8CA8;yellow:#F2C230;inwhite:#FFFFFF"),
    ("SVG_MARK_FOLDER_GO_UP", "arrow_up", "#7A8CA8", W, "", ""),
    ("SVG_TASK_PERSON_WBRD", "person", "#4A6FA5", W, "", ""),
    ("SVG_ACT_GUIDE", "info", "#65799E", W, "", "def:#65799E,#FFFFFF;dark:#FFFFFF,#65799E;inwhite:#FFFFFF,#65799E"),
    ("SVG_SEARCH_MENU_BLUE", "search", "#2F6DB5", W, "", "def:#2F6DB5;small:-s50%;inwhite:#FFFFFF"),
    ("SVG_SEARCH_MENU_WHITE", "search", "#FFFFFF", W, "", ""),
    ("SVG_NOTE_LINK_FILE", "file", "#65799E", W, "", ""),
    ("SVG_NOTE_LINK_FOLDER", "folder", "#D9A520", W, "", ""),
    ("SVG_NOTE_LINK_URL", "globe", "#2F6DB5", W, "", ""),
    ("SVG_SEARCH_BUTTON", "search", "#5A6B85", W, "", ""),
    # The search bar's and search tabs' icons stand on dark bands: light, to read there.
    ("SVG_SEARCH_GLOBAL", "globe", "#FFFFFF", W, "", ""),
    ("SVG_SEARCH_CLOSE", "cross", "#DCE6F0", W, "", ""),
    ("SVG_SEARCH_MESSAGES", "bubble_lines", "#FFFFFF", "#65799E", "", ""),
    ("SVG_SEARCH_FORUMS", "news", "#FFFFFF", "#65799E", "", ""),
    ("SVG_SEARCH_CONTACTS", "person", "#FFFFFF", W, "", ""),
    ("SVG_SEARCH_BTN_ROUND_UP", "chevron_down", "#FFFFFF", W, ' transform="rotate(180 8 8)"', ""),
    ("SVG_SEARCH_BTN_ROUND_DOWN", "chevron_down", "#FFFFFF", W, "", ""),
    ("SVG_SEARCH_BTN_ROUND_UP_DARK", "chevron_down", "#182D50", W, ' transform="rotate(180 8 8)"', ""),
    ("SVG_SEARCH_BTN_ROUND_DOWN_DARK", "chevron_down", "#182D50", W, "", ""),
    ("SVG_CLOSE_X", "cross", "#000000", W, "", "def:#000000; red:#FF0000"),
    ("SVG_DRAFT_SUBIMAGE_NEW", "pencil", "#E07B00", W, "", ""),
    ("SVG_DOTS_MENU_GRAY", "dots_h", "#8C97A8", W, "", "def:#8C97A8;inwhite:#FFFFFF"),
    ("SVG_DOTS_MENU_WHITE", "dots_h", "#FFFFFF", W, "", ""),
    ("SVG_EXPAND_CONTENT", "expand", "#5A6B85", W, "", ""),
    ("SVG_ATTACHMENT", "clip", "#5A6B85", W, "", "def:#5A6B85;inwhite:#FFFFFF"),
    ("SVG_PRELOADER", "preloader", "#9D9D9C", W, "", ""),
    ("SVG_INFO_REGION", "home", "#65799E", W, "", ""),
    ("SVG_INFO_PHONE", "phone", "#65799E", W, "", ""),
    ("SVG_INFO_MOBILE", "mobile", "#65799E", W, "", ""),
    ("SVG_INFO_FAX", "file", "#65799E", W, "", ""),
    ("SVG_INFO_EMAIL", "envelope", "#65799E", W, "", ""),
    ("SVG_INFO_WEB", "globe", "#65799E", W, "", ""),
    ("SVG_INFO_INFO", "info", "#65799E", W, "", ""),
    ("SVG_INFO_DARVO", "bubble", "#182D50", W, "", ""),
    ("SVG_INFO_ZOOM", "pc", "#2D8CFF", W, "", ""),
    ("SVG_INFO_WHATSAPP", "phone", "#25A244", W, "", ""),
    ("SVG_INFO_VK", "square", "#4C75A3", W, "", ""),
    ("SVG_INFO_VIBER", "phone", "#7360F2", W, "", ""),
    ("SVG_INFO_TELEGRAM", "send", "#2AA3DE", W, "", ""),
    ("SVG_INFO_SKYPE", "circle", "#00AFF0", W, "", ""),
    ("SVG_INFO_INSTAGRAM", "picture", "#C13584", W, "", ""),
    ("SVG_INFO_ICQ", "star", "#7EBE3A", W, "", ""),
    ("SVG_INFO_FACEBOOK", "square", "#3B5998", W, "", ""),
    ("SVG_FLAG_YELLOW", "flag", "#F2C230", W, "", ""),
    ("SVG_FLAG_RED", "flag", "#E03C31", W, "", ""),
    ("SVG_FLAG_GRAY", "flag", "#666666", W, "", ""),
    ("SVG_FLAG_BLUE", "flag", "#2F6DB5", W, "", ""),
    ("SVG_FLAG_BLACK", "flag", "#202020", W, "", ""),
    ("SVG_FLAG_WHITE", "flag", "#FFFFFF", W, "", ""),
    ("SVG_DARVO_FILES_ICON_YELLOW", "folder", "#F2C230", W, "", ""),
    ("SVG_DARVO_FILES2P_YELLOW", "folder", "#E0A800", W, "", ""),
    ("SVG_DARVO_NOTIFICATION_ICON_YELLOW", "bell", "#F2C230", W, "", ""),
    ("SVG_DARVO_NOTIFICATION_ICON_DARK", "bell", "#182D50", W, "", ""),
    ("SVG_PLUS_FOR_BTN", "plus", "#FFFFFF", W, "", ""),
    ("SVG_MAIN_BTN_APPS", "apps", "#FFFFFF", W, "", ""),
    ("SVG_MAIN_BTN_HOME", "home", "#FFFFFF", W, "", ""),
    ("SVG_MAIN_BTN_MESSAGES", "bubble_lines", "#FFFFFF", "#182D50", "", ""),
    ("SVG_MAIN_BTN_FORUMS", "news", "#FFFFFF", "#182D50", "", ""),
    ("SVG_MAIN_BTN_CONTACT", "person", "#FFFFFF", W, "", ""),
    ("SVG_MAIN_BTN_TASKS", "check", "#FFFFFF", W, "", ""),
    ("SVG_MAIN_BTN_TASKS_GREEN", "check", "#2BB24C", W, "", ""),
    ("SVG_MAIN_MENU_WHITE", "menu", "#FFFFFF", W, "", ""),
    ("SVG_DEF_PAGE_MENU_ITEM_SEARCH", "search", "#182D50", W, "", ""),
    ("SVG_DEF_PAGE_MENU_ITEM_APPS", "apps", "#182D50", W, "", ""),
    ("SVG_DEF_PAGE_MENU_ITEM_FORUMS", "news", "#182D50", W, "", ""),
    ("SVG_DEF_PAGE_MENU_ITEM_MESSAGES", "bubble_lines", "#182D50", W, "", ""),
    ("SVG_DEF_PAGE_MENU_ITEM_CONTACTS", "group", "#182D50", W, "", ""),
    ("SVG_HUMAN_UNK", "person", "#B0B8C4", W, "", ""),
    ("SVG_HUMAN_ADD", "person", "#2BB24C", W, "", ""),
    ("SVG_FOLDER_ADD", "folder", "#2BB24C", W, "", ""),
    ("SVG_FOLDER_MOVE", "folder", "#2F6DB5", W, "", ""),
    ("SVG_DELETE", "cross", "#E03C31", W, "", ""),
    ("SVG_HUMAN_ONLINE", "person", "#2BB24C", W, "", ""),
    ("SVG_HUMAN_OFFLINE", "person", "#9D9D9C", W, "", ""),
    ("SVG_BASE_STATUS_OFFLINE", "ring", "#9D9D9C", W, "", ""),
    ("SVG_BASE_STATUS_GRAY", "dot", "#9D9D9C", W, "", ""),
    ("SVG_TYPING_PENCIL", "pencil", "#5A6B85", W, "", ""),
    ("SVG_AVATAR_DEF", "avatar", "#8C97A8", "#DDE3EC", "", ""),
    ("SVG_AVATAR_MALE", "avatar", "#4A6FA5", "#DCE6F3", "", ""),
    ("SVG_AVATAR_FEMALE", "avatar", "#B5487A", "#F3DCE8", "", ""),
    ("SVG_AVATAR_DEF_ORGANIZATION", "home", "#65799E", W, "", "def:#65799E;body:#182D50"),
    ("SVG_AVATAR_DEF_COMMUNITY", "group", "#65799E", W, "", "def:#65799E;body:#182D50"),
    ("SVG_ARROW_DOWN_TO_UNREAD", "arrow_down", "#2F6DB5", W, "", ""),
    ("SVG_ARROW_UP_TO_UNREAD", "arrow_up", "#2F6DB5", W, "", ""),
    ("SVG_ARROW_DOWN", "chevron_down", "#5A6B85", W, "", ""),
    ("SVG_ARROW_UP", "chevron_down", "#5A6B85", W, ' transform="rotate(180 8 8)"', ""),
    ("SVG_ARROW_UP_FULL", "arrow_up", "#5A6B85", W, "", ""),
    ("SVG_ARROW_BACK", "arrow_left", "#5A6B85", W, "", ""),
    # The stage pictures are made out at 3:1 on the pale tabs and lists they stand on.
    ("SVG_TASK_STATUS", "ring", "#65799E", W, "", ""),
    ("SVG_TASK_STATUS_0", "ring", "#767676", W, "", ""),
    ("SVG_TASK_STATUS_ACQ", "check", "#2BB24C", W, "", "def:#2BB24C;unread:#E03C31"),
    ("SVG_TASK_STATUS_ACQ2", "check", "#2F6DB5", W, "", "def:#2F6DB5;unread:#E03C31"),
    ("SVG_TASK_STATUS_UNLIM", "ring", "#2F6DB5", W, "", ""),
    ("SVG_TASK_STATUS_PREWORK", "stage_prework", "#65799E", W, "", "def:#65799E;postpone:#F2A900;closed:#9D9D9C"),
    ("SVG_TASK_STATUS_25", "stage_25", "#23973F", "#858584", "", "def:#23973F;postpone:#F2A900;closed:#8C8C8C"),
    ("SVG_TASK_STATUS_50", "stage_50", "#23973F", "#858584", "", "def:#23973F;postpone:#F2A900;closed:#8C8C8C"),
    ("SVG_TASK_STATUS_75", "stage_75", "#23973F", "#858584", "", "def:#23973F;postpone:#F2A900;closed:#8C8C8C"),
    ("SVG_TASK_STATUS_99", "stage_done", "#23973F", W, "", "def:#23973F;postpone:#F2A900;closed:#9D9D9C"),
    ("SVG_TASK_STATUS_VERIFIED", "stage_verified", "#1E8C3A", W, "", "def:#1E8C3A;postpone:#F2A900;closed:#9D9D9C"),
    # The usual priority: a calm dot, not an arrow that calls for attention.
    ("SVG_TASK_PRIORITY_1", "dot", "#65799E", W, "", "def:#65799E;low:#2BB24C"),
    ("SVG_TASK_PRIORITY_2", "arrow_up2", "#E03C31", W, "", "def:#E03C31;postpone:#F2A900;closed:#9D9D9C"),
    ("SVG_TASK_PRIORITY_3", "important", "#D62D20", W, "", "def:#D62D20;postpone:#F2A900;closed:#9D9D9C"),
    ("SVG_TASK_FILTER_SKIN", "star", "#F2C230", W, "", ""),
    ("SVG_TASK_FILTER_DRAFT", "pencil", "#8C97A8", W, "", ""),
    ("SVG_TABS_ENABLED", "tabs", "#2F6DB5", W, "", ""),
    ("SVG_TABS_DISABLED", "tabs", "#B0B8C4", W, "", ""),
    ("SVG_SIP_PHONE", "phone", "#2BB24C", W, "", "def:#2BB24C;busy:#E03C31"),
    ("SVG_SIP_PHONE_ONLINE", "phone", "#2BB24C", W, "", ""),
    ("SVG_SIP_PHONE_OFFLINE", "phone", "#9D9D9C", W, "", ""),
    ("SVG_SIP_PHONE_CONNECT", "phone", "#F2A900", W, "", ""),
    ("SVG_ONLINE_PC", "pc", "#2BB24C", W, "", ""),
    ("SVG_ONLINE_LAPTOP", "laptop", "#2BB24C", W, "", ""),
    ("SVG_ONLINE_HOME", "home", "#2BB24C", W, "", ""),
    ("SVG_ONLINE_WEB", "globe", "#2BB24C", W, "", ""),
    ("SVG_ONLINE_MOBILE", "mobile", "#2BB24C", W, "", ""),
    ("SVG_NEW_MESSAGE_RED", "envelope", "#E03C31", W, "", ""),
    ("SVG_ICON_PICTURE", "picture", "#5A6B85", W, "", ""),
    ("SVG_ICON_GET_LINK", "link", "#5A6B85", W, "", ""),
    ("SVG_ICON_BLINK_FORUMS_YELLOW", "news", "#F2C230", W, "", ""),
    ("SVG_ICON_BLINK_FORUMS_BLUE", "news", "#2F6DB5", W, "", ""),
    ("SVG_BLINK_MSG_YELLOW", "envelope", "#F2C230", W, "", ""),
    ("SVG_BLINK_MSG_BLUE", "envelope", "#2F6DB5", W, "", ""),
    ("SVG_DEFAULT_LINK", "link", "#FFFFFF", W, "", ""),
    ("SVG_DEFAULT_LINK_DARK", "link", "#182D50", W, "", ""),
    ("SVG_UPGRADE_APP", "upgrade", "#2BB24C", W, "", "def:#2BB24C,#FFFFFF;indark:#FFFFFF,#182D50"),
    ("SVG_SMILE", "smile", "#F2C230", W, "", ""),
    ("SVG_EMOJI", "laugh", "#F28C28", W, "", ""),
    ("SVG_SETTINGS", "gear", "#5A6B85", W, "", ""),
    ("SVG_SEND", "send", "#2F6DB5", W, "", ""),
    ("SVG_PIN", "pin", "#5A6B85", W, "", ""),
    ("SVG_DV_MARKET", "market", "#5A6B85", W, "", ""),
    ("SVG_BTN_FILE_SAVE", "save", "#2F6DB5", W, "", "def:#2F6DB5;disable:#B0B8C4"),
    ("SVG_BTN_DROP_MENU", "triangle_down", "#5A6B85", W, "", ""),
    ("SVG_ACTION_COPY", "copy", "#5A6B85", W, "", ""),
    ("SVG_BALLOON_APPLICATION", "window", "#4A6FA5", W, "", ""),
    ("SVG_BALLOON_ERROR", "error", "#D62D20", W, "", ""),
    ("SVG_BALLOON_INFORMATION", "info", "#2F6DB5", W, "", ""),
    ("SVG_BALLOON_QUESTION", "question", "#2F6DB5", W, "", ""),
    ("SVG_BALLOON_WARNING", "warning", "#F2B400", "#202020", "", ""),
]


def preloader():
    # 12 grey spokes, 30 degrees apart, fading round the circle.
    parts = []
    for i in range(12):
        op = 0.25 + 0.75 * i / 11
        parts.append('<rect x="60" y="8" width="8" height="32" rx="4" fill="#9D9D9C" opacity="%.2f" '
                     'transform="rotate(%d 64 64)"/>' % (op, i * 30))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">\n'
            + "\n".join(parts) + "\n</svg>\n")


def svg_text(shape, main, second, extra, tint):
    if shape == "preloader":
        return preloader()
    body = GLYPHS[shape].replace('"C"', '"%s"' % main).replace('"W"', '"%s"' % second)
    head = ""
    if tint:
        head = '<!-- tint_colors="%s" -->\n' % tint
    g_open, g_close = ("<g%s>" % extra, "</g>") if extra else ("", "")
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">\n'
            + head + g_open + body + g_close + "\n</svg>\n")


# --- PNG writing ----------------------------------------------------------------------

def write_png(path, width, height, pixels, alpha):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for p in row:
            raw.extend(p if alpha else p[:3])

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def hexrgb(h):
    return tuple(int(h[i:i + 2], 16) for i in (1, 3, 5))


# --- Bitmap strips on magenta ---------------------------------------------------------

STRIPS = [
    ("ZZZ_NOTE_C0", 1, 16), ("ZZZ_NOTE_C1", 1, 16), ("ZZZ_NOTE_C2", 1, 16), ("ZZZ_NOTE_C3", 1, 16),
    ("ZZZ_NOTE_C4", 1, 16), ("ZZZ_NOTE_CA0", 1, 16), ("ZZZ_NOTE_CA1", 1, 16), ("ZZZ_NOTE_CA2", 1, 16),
    ("ZZZ_NOTE_CA3", 1, 16), ("ZZZ_NOTE_CA4", 1, 16),
    ("ACT_SOUND_FILE", 4, 16), ("DARVO_FORUM_INDICATIONS", 3, 16), ("DARVO_FORUM_INDICATIONS_LARGE", 3, 20),
    ("DARVO_HOTBAR", 8, 20), ("DARVO_MAIN_MENU", 18, 16), ("DARVO_NOTIFICATIONS", 6, 16),
    ("DARVO_PHONE_CONNECTING_STATUSES", 8, 20), ("DARVO_USER_GROUP", 2, 16), ("BTN_ABOUT", 1, 16),
    ("BTN_ACT_SEND_VIEW_MSG", 3, 16), ("BTN_ADD_PHONEUS", 1, 16), ("BTN_ALARMS", 3, 16), ("BTN_ARHIV", 1, 16),
    ("BTN_ARROWS", 10, 16), ("BTN_ATTENTION_ON", 8, 16), ("BTN_ATTENTION_ON_HOTBAR", 8, 20), ("BTN_CATVIEW", 3, 16),
    ("BTN_CHECK_USSTATUS", 1, 16), ("BTN_CONTACTLIST_MANAGE", 8, 16), ("BTN_DELETE", 1, 16),
    ("BTN_EXPAND_COLLAPS", 8, 16), ("BTN_FORM_ACT", 3, 16), ("BTN_GROUP_CHOOSE", 2, 16), ("BTN_HELP", 1, 16),
    ("BTN_HOT_COMMANDS", 7, 16), ("BTN_LIST", 3, 16), ("BTN_MARK_FLAGS", 5, 16), ("BTN_NEWCONTACT", 1, 16),
    ("BTN_SEARCH", 1, 16), ("BTN_SETTINGS", 3, 16), ("BTN_SHARED_FOLDER", 1, 16), ("BTN_SHARED_FOLDER_LARGE", 1, 20),
    ("BTN_SIPPHONE", 3, 20), ("BTN_SMILE", 2, 16), ("BTN_VOLUME", 4, 16), ("CATALOG_BASIS", 3, 16),
    ("CATALOG_EMITENTS", 5, 16), ("CATALOG_MAIN", 15, 16), ("DND", 2, 16), ("E_MAIL", 1, 16),
    ("FLAG_IMPORTANT", 2, 16), ("FORUM_IMAGES", 10, 16), ("FORUM_IMG_EX", 3, 16), ("ZUD_INFORMERS", 5, 16),
    ("LINE_CONNECTING_TRAY", 5, 16), ("LINE_STATUSES", 6, 16), ("LINE_STATUSES_DARVO_HOME", 6, 16),
    ("LINE_STATUSES_DARVO_HOME_OTHER_ORG", 6, 16), ("LINE_STATUSES_DARVO_LAPTOP", 6, 16),
    ("LINE_STATUSES_DARVO_LAPTOP_OTHER_ORG", 6, 16), ("LINE_STATUSES_MOBILE", 6, 16),
    ("LINE_STATUSES_MOBILE_OTHER_ORG", 6, 16), ("LINE_STATUSES_OTHER_ORG", 6, 16), ("LINE_STATUSES_WEB", 8, 16),
    ("LINE_STATUSES_WEB_OTHER_ORG", 6, 16), ("LIVE_MESSAGE_INSTATUS", 1, 16), ("LIVE_MESSAGE_MAIN", 1, 16), ("BM0X5_LIVE_MESSAGE_MAIN", 1, 16),
    ("MARK_UNDER", 14, 16), ("MAX_MIN", 2, 16), ("MSG_STATUS", 5, 16), ("PENCIL_INSTATUS", 1, 16),
    ("PHONE_ACT_21X21", 4, 21), ("PHONE_DIOD_24X24", 5, 24), ("PHONE_KEYPAD", 7, 16), ("PHONE_TUBES", 7, 16),
    ("PHONE_TYPES", 7, 16), ("PHONE_TYPES_W", 7, 16), ("QUOTE_COPY", 3, 16), ("REG_ACT", 2, 16),
    ("REG_RIGHT", 3, 16), ("TASK_PAR_CHECK", 2, 16), ("TASK_STAGES", 8, 16), ("VOIP_USER_STATUS", 4, 16), ("VPNSTATUS", 5, 20), ("VPN_CONNECTING", 4, 20),
]

MAGENTA = (255, 0, 255, 255)


def write_strip(name, n, s):
    """The strip bitmap at its own cell size on magenta, and the same pictures as one SVG
    document (n cells of 16 x 16 units side by side) for drawing them at any other size."""
    cells = STRIP_PICTURES[name]
    if len(cells) != n:
        raise ValueError("%s: %d cells drawn, %d wanted" % (name, len(cells), n))
    rows = [[] for _ in range(s)]
    for ops in cells:
        cell = rasterise(ops, s, MAGENTA)
        for y in range(s):
            rows[y].extend(cell[y])
    write_png(os.path.join(HERE, "strips", name + ".png"), n * s, s, rows, False)
    body = "".join('<g transform="translate(%d 0)">%s</g>\n' % (16 * i, to_svg(ops)) for i, ops in enumerate(cells))
    with open(os.path.join(HERE, "strips", name + ".svg"), "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d 16">\n%s</svg>\n'
                % (n * s, s, 16 * n, body))


# --- Nine-patch bubbles ---------------------------------------------------------------

def rounded_cover(x, y, l, t, r, b, rad):
    """Part of the pixel (x, y) covered by the rounded rectangle l..r, t..b (4 x 4 samples)."""
    hit = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            if px < l or px > r or py < t or py > b:
                continue
            cx = min(max(px, l + rad), r - rad)
            cy = min(max(py, t + rad), b - rad)
            if (px - cx) ** 2 + (py - cy) ** 2 <= rad * rad:
                hit += 1
    return hit / 16.0


def tail_cover(x, y, pts):
    hit = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            (ax, ay), (bx, by), (cx, cy) = pts
            d1 = (px - bx) * (ay - by) - (ax - bx) * (py - by)
            d2 = (px - cx) * (by - cy) - (bx - cx) * (py - cy)
            d3 = (px - ax) * (cy - ay) - (cx - ax) * (py - ay)
            neg = d1 < 0 or d2 < 0 or d3 < 0
            pos = d1 > 0 or d2 > 0 or d3 > 0
            if not (neg and pos):
                hit += 1
    return hit / 16.0


def blend(top, bottom):
    """Source-over of two straight-alpha colours."""
    ta, ba = top[3] / 255.0, bottom[3] / 255.0
    a = ta + ba * (1 - ta)
    if a <= 0:
        return (0, 0, 0, 0)
    ch = [int(round((top[k] * ta + bottom[k] * ba * (1 - ta)) / a)) for k in range(3)]
    return (ch[0], ch[1], ch[2], int(round(a * 255)))


def bubble(path, fill, border, tail, mirrored):
    """A 39 x 37 nine-patch: 37 x 35 picture in a one-pixel marker frame. The body is inset by
    6 pixels on the tail side and at the top; the tail of the first bubble of a run carries
    its top edge out to the side; the content area leaves 12 pixels on the tail side and the top (6
    inside the body) and 6 on the other side and the bottom. The stretch pixel is column 24
    and row 22 (column 14 when mirrored)."""
    W, H = 39, 37
    pic = [[(0, 0, 0, 0)] * (W - 2) for _ in range(H - 2)]
    body_l, body_t, body_r, body_b = 6.0, 6.0, 37.0, 35.0
    for y in range(H - 2):
        for x in range(W - 2):
            xx = (W - 3 - x) if mirrored else x
            outer = rounded_cover(xx, y, body_l, body_t, body_r, body_b, 7.0)
            inner = rounded_cover(xx, y, body_l + 1, body_t + 1, body_r - 1, body_b - 1, 6.0)
            if tail:
                t_out = tail_cover(xx, y, ((0.0, 6.0), (14.0, 6.0), (6.0, 15.0)))
                t_in = tail_cover(xx, y, ((2.4, 7.0), (14.0, 7.0), (7.0, 12.8)))
                outer = max(outer, t_out)
                inner = max(inner, t_in)
            p = (0, 0, 0, 0)
            if outer > 0:
                p = border[:3] + (int(round(255 * outer)),)
            if inner > 0:
                p = blend(fill[:3] + (int(round(255 * inner)),), p)
            pic[y][x] = p
    rows = [[(0, 0, 0, 0)] * W for _ in range(H)]
    for y in range(H - 2):
        for x in range(W - 2):
            rows[y + 1][x + 1] = pic[y][x]
    black = (0, 0, 0, 255)
    sx = 14 if mirrored else 24
    rows[0][sx] = black
    rows[22][0] = black
    c0, c1 = (7, 25) if mirrored else (13, 31)
    for x in range(c0, c1 + 1):
        rows[H - 1][x] = black
    for y in range(13, 30):
        rows[y][W - 1] = black
    write_png(path, W, H, rows, True)


def clouds(path):
    # A quiet light background: soft round patches on pale blue.
    W = H = 64
    rows = []
    blobs = [(12, 14, 10), (40, 10, 8), (30, 40, 13), (56, 50, 9), (6, 52, 7)]
    for y in range(H):
        row = []
        for x in range(W):
            v = 0.0
            for bx, by, br in blobs:
                for ox in (-W, 0, W):
                    for oy in (-H, 0, H):
                        d = ((x - bx - ox) ** 2 + (y - by - oy) ** 2) ** 0.5
                        v = max(v, max(0.0, 1 - d / br))
            base = (236, 242, 250)
            row.append(tuple(int(round(base[k] + (255 - base[k]) * v * 0.8)) for k in range(3)) + (255,))
        rows.append(row)
    write_png(path, W, H, rows, False)


NINEPATCH = [
    # name, fill, border, tail, mirrored
    ("BG_INCOMMING_MSG1_9PNG", "#FFFFFF", "#D3DCE8", True, False),
    ("BG_INCOMMING_MSG2_9PNG", "#FFFFFF", "#D3DCE8", False, False),
    ("BG_OUTGOING_MSG1_9PNG", "#E3F1DA", "#C5DDB5", True, True),
    ("BG_OUTGOING_MSG2_9PNG", "#E3F1DA", "#C5DDB5", False, True),
    ("BG_SEARCH_INCOMING_MSG1_9PNG", "#FFF7C7", "#E8D77A", True, False),
    ("BG_SEARCH_INCOMING_MSG2_9PNG", "#FFF7C7", "#E8D77A", False, False),
    ("BG_SEARCH_OUTGOING_MSG1_9PNG", "#FFF7C7", "#E8D77A", True, True),
    ("BG_SEARCH_OUTGOING_MSG2_9PNG", "#FFF7C7", "#E8D77A", False, True),
    ("BG_FORUM_IMPORTANT_MSG_9PNG", "#FFF1F0", "#E8A29C", False, False),
    ("BG_SEARCH_INCOMING_FORUM_IMPORTANT_9PNG", "#FFF7C7", "#E8A29C", False, False),
]


# --- Window icons ------------------------------------------------------------------------
# Icon groups (".ico": one picture per size), drawn from the strip shapes: what a window shows
# in its title bar and the task bar.

ICON_GROUPS = [
    # the history window: a conversation and a clock
    ("HISTORYICON", lambda: talk_bubble(STEEL, WHITE) + group(6.5, 6.5, 0.58, clock(BLUE))),
    # the tasks button of the hot bar: a clipboard with a tick
    ("MINITASK", lambda: clipboard(BROWN, WHITE) + group(5, 5.5, 0.62, check(GREEN, 3))),
    # the new task form: a clipboard with a plus
    ("MINITASK_NEW", lambda: clipboard(BROWN, WHITE) + group(6, 6, 0.62, fill(GREEN, C(8, 8, 8)) + plus(WHITE, 3.2))),
    # laid over the tasks picture when a task waits too long: a red mark at the bottom right
    ("MINITASK_HUNG", lambda: group(7.5, 7.5, 0.53, disc_mark(RED, fill(WHITE, R(7, 3.2, 2, 6.3, 0.8), R(7, 10.8, 2, 2, 1))))),
    # the organisation's intranet: its building before the globe of the web
    # a note with attention on, for the windows of the notes
    ("ZZZ_NOTE_CA2", lambda: STRIP_PICTURES["ZZZ_NOTE_CA2"][0]),
    ("INTRAPORTAL", lambda: group(4.5, 0, 0.72, globe(BLUE, SKY)) + group(0, 3.5, 0.78, building(SLATE, WHITE))),
]
ICON_SIZES = (16, 32, 48)


def write_ico(path, ops):
    """An icon file with one 32-bit picture a size: the shapes on a transparent ground."""
    clear = (255, 0, 255, 0)
    entries, blobs = [], []
    for side in ICON_SIZES:
        px = rasterise(ops, side, clear)
        xor = bytearray()
        for y in reversed(range(side)):
            for r, g, b, a in px[y]:
                xor += bytes((b, g, r, a))
        mask_row = ((side + 31) // 32) * 4
        mask = bytearray()
        for y in reversed(range(side)):
            bits = bytearray(mask_row)
            for x, (_, _, _, a) in enumerate(px[y]):
                if a == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blobs.append(header + bytes(xor) + bytes(mask))
    offset = 6 + 16 * len(ICON_SIZES)
    out = bytearray(struct.pack("<HHH", 0, 1, len(ICON_SIZES)))
    for side, blob in zip(ICON_SIZES, blobs):
        out += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    with open(path, "wb") as f:
        f.write(bytes(out))


HAND_DRAWN_SVG = [
    "SVG_FLAG_GRAY_IN_WHITE",
    "SVG_FLAG_RED_IN_WHITE",
    "SVG_FLAG_YELLOW_IN_WHITE",
    "SVG_FLAG_BLUE_IN_WHITE",
    "SVG_FLAG_BLACK_IN_WHITE",
    "SVG_ALARM_CLOCK_GRAY_IN_WHITE",
    "BLACKLIST",
]


def main():
    for sub in ("svg", "strips", "ninepatch", "icons"):
        os.makedirs(os.path.join(HERE, sub), exist_ok=True)
    qrc_raw, qrc_bmp = [], []
    for name, shape, main_c, second, extra, tint in ICONS:
        with open(os.path.join(HERE, "svg", name + ".svg"), "w") as f:
            f.write(svg_text(shape, main_c, second, extra, tint))
        qrc_raw.append((name, "svg/%s.svg" % name))
    # Drawn by hand in svg/ (two colours and a white outline the shapes above do not make).
    for name in HAND_DRAWN_SVG:
        qrc_raw.append((name, "svg/%s.svg" % name))
        # A picture named without "SVG_" is also listed under that name, which the 16-pixel
        # image set of the menus draws from the vector store.
        if not name.startswith("SVG_"):
            qrc_raw.append(("SVG_" + name, "svg/%s.svg" % name))
    qrc_vec = []
    for name, n, s in STRIPS:
        write_strip(name, n, s)
        qrc_bmp.append((name, "strips/%s.png" % name))
        qrc_vec.append((name, "strips/%s.svg" % name))
    # The smileys' strip on magenta and the emoji sheet on white, each with the same
    # pictures as a one-row vector strip (cells in table order) for the denser screens.
    for name, draw, vector in (("SMILES", smiley_strip, smiley_svg), ("EMOJI", emoji_sheet, emoji_svg)):
        w, h, rows = draw()
        write_png(os.path.join(HERE, "strips", name + ".png"), w, h, rows, False)
        qrc_bmp.append((name, "strips/%s.png" % name))
        with open(os.path.join(HERE, "strips", name + ".svg"), "w") as f:
            f.write(vector())
        qrc_vec.append((name, "strips/%s.svg" % name))
    for name, fill, border, tail, mirrored in NINEPATCH:
        bubble(os.path.join(HERE, "ninepatch", name + ".png"), hexrgb(fill) + (255,), hexrgb(border) + (255,),
               tail, mirrored)
        qrc_raw.append((name, "ninepatch/%s.png" % name))
    clouds(os.path.join(HERE, "ninepatch", "BG_CLOUDS.png"))
    qrc_raw.append(("BG_CLOUDS", "ninepatch/BG_CLOUDS.png"))
    qrc_raw.append(("PNG_BG_CLOUDS", "ninepatch/BG_CLOUDS.png"))
    os.makedirs(os.path.join(HERE, "pictures"), exist_ok=True)
    for name, draw in (("JPG_LOGIN", login_background), ("JPG_LOGO", login_logo)):
        w, h, rows = draw()
        write_png(os.path.join(HERE, "pictures", name + ".png"), w, h, rows, name == "JPG_LOGO")
        qrc_raw.append((name, "pictures/%s.png" % name))
    qrc_ico = []
    for name, draw in ICON_GROUPS:
        write_ico(os.path.join(HERE, "icons", name + ".ico"), draw())
        qrc_ico.append((name, "icons/%s.ico" % name))

    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">',
             '  <!-- Made by resources/images/make_images.py: the icons, strips and bubbles of the program. -->',
             '  <qresource prefix="/RCDATA">']
    lines += ['    <file alias="%s">../../resources/images/%s</file>' % (a, p) for a, p in qrc_raw]
    lines += ['  </qresource>', '  <qresource prefix="/BITMAP">']
    lines += ['    <file alias="%s">../../resources/images/%s</file>' % (a, p) for a, p in qrc_bmp]
    lines += ['  </qresource>', '  <qresource prefix="/BITMAP_SVG">']
    lines += ['    <file alias="%s">../../resources/images/%s</file>' % (a, p) for a, p in qrc_vec]
    lines += ['  </qresource>', '  <qresource prefix="/GROUP_ICON">']
    lines += ['    <file alias="%s">../../resources/images/%s</file>' % (a, p) for a, p in qrc_ico]
    lines += ['  </qresource>', '</RCC>', '']
    with open(os.path.join(ROOT, "SDK", "Controls", "ControlsImages.qrc"), "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
