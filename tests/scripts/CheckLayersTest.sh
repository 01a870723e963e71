#!/usr/bin/env bash
# The layer check run on small trees of its own: a tree that keeps every rule passes, and
# each way of breaking one (or of hiding the break) fails with exactly one line naming the
# include. ctest runs one case per test; "--list" prints the cases.
# Usage: CheckLayersTest.sh CASE | --list
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=${KYT_SOURCE_DIR:-$(cd "$HERE/../.." && pwd)}
CHECK="$ROOT/scripts/check-layers.sh"

CASES=(real_tree clean_tree quoted_upward angle_brackets relative_path relative_sibling
       sdk_includes_program tcpclient_includes_tools catalog_includes_program main_includes_tools
       source_at_top_of_zud feature_beside_feature data_includes_own_windows data_includes_ui
       richview_includes_windows qt_gui_below_ui qt_module_header_in_data other_source_suffix
       main_thread_queue_outside_platform http_client_in_feature_windows link_upward link_reaches_upward link_beside_feature
       ui_library_below_ui data_links_ui shared_toolkit link_without_row std_function_handler
       std_function_handler_split std_function_handler_alias std_function_handler_alias_chain
       std_function_handler_in_source std_function_handler_bare event_handler_alias
       feature_request_from_window feature_request_split feature_request_from_data_and_program)

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${CASES[@]}"
  exit 0
fi

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

# put FILE LINE...: writes the lines into FILE of the fake tree.
put() {
  local f="$T/$1"; shift
  [ -d "${f%/*}" ] || mkdir -p "${f%/*}"
  printf '%s\n' "$@" >"$f"
}

# A tree that keeps every rule, with the include forms the check must read: quoted and
# angle paths from the root, a quoted name beside its file, relative paths that stay in
# bounds, system headers, a feature's windows over its own data library, the program entry
# over the application object, and a tool over everything.
clean_tree() {
  (cd "$T" && mkdir -p platform/ui SDK/ui SDK/Controls SDK/RichView SDK/Windows TCPClient ZUD/Catalog \
      ZUD/Boards/Data ZUD/Messages/Data program tools/cli tests/SDK)
  put platform/Base.h '#include <QString>' '#include <vector>'
  put platform/MainThreadQueue.h '#include "platform/Base.h"'
  put platform/MainThread.cpp '#include "platform/MainThreadQueue.h"'
  put platform/ui/Forms.cpp '#include "platform/MainThreadQueue.h"'
  put platform/ui/Canvas.h '#include "platform/Base.h"' '#include <QtGui/QImage>'
  put SDK/Log.h '#include "platform/Base.h"'
  put SDK/Log.cpp '#include "Log.h"' '#include "../platform/Base.h"'
  put SDK/ui/Clipboard.h '#include <SDK/Log.h>' '#include "platform/ui/Canvas.h"'
  put SDK/Controls/Button.h '#include "SDK/ui/Clipboard.h"' '#include <QWidget>'
  put SDK/RichView/View.h '#include "../Controls/Button.h"'
  put SDK/Windows/LogForm.h '#include "SDK/RichView/View.h"'
  put TCPClient/Session.h '#include "SDK/Log.h"'
  put ZUD/CMakeLists.txt 'kyt_library(kyt_zud UI)'
  put ZUD/Catalog/Catalog.h '#include "TCPClient/Session.h"'
  put ZUD/Boards/Data/Notices.h '#include "ZUD/Catalog/Catalog.h"' '#include <QtCore/QTimer>'
  put ZUD/Boards/NoticeList.h '#include "ZUD/Boards/Data/Notices.h"' '#include "Data/Notices.h"' \
      '#include "SDK/Windows/LogForm.h"'
  put ZUD/Messages/Data/Store.h '#include "ZUD/Catalog/Catalog.h"'
  put ZUD/Messages/Chat.h '#include "ZUD/Messages/Data/Store.h"' \
      'struct TChat {' '    TEvent<const QString &> OnText;' '    TEvent<bool &> OnTryClose;' \
      '    std::function<bool()> Online;  // not a handler: std::function<void()> OnOld;' '};'
  put program/Application.h '#include "ZUD/Boards/NoticeList.h"' '#include "ZUD/Messages/Data/Store.h"'
  put main.cpp '#include "program/Application.h"' '#include <QApplication>'
  put tools/cli/Cli.cpp '#include "Cli.h"' '#include "program/Application.h"' '#include "ZUD/Messages/Chat.h"'
  put tools/cli/Cli.h '#include <QString>'
  put tests/SDK/LogTest.cpp '#include "tools/cli/Cli.h"' '#include "ZUD/Messages/Chat.h"'
  put cmake/KytLayers.cmake '# The libraries and their links.' \
      'kyt_layer(platform        kyt_platform PRIVATE SQLite::SQLite3 ${CMAKE_DL_LIBS})' \
      'kyt_layer(platform/ui     kyt_platform_ui UI PUBLIC kyt_platform)' \
      'kyt_layer(SDK             kyt_sdk PUBLIC kyt_platform PRIVATE CURL::libcurl)' \
      'kyt_layer(SDK/ui          kyt_sdk_ui UI PUBLIC kyt_sdk kyt_platform_ui)' \
      'kyt_layer(SDK/Controls    kyt_controls UI' '          PUBLIC kyt_sdk_ui  # over the toolkit' '          PRIVATE Qt6::Svg)' \
      'kyt_layer(TCPClient       kyt_tcpclient PUBLIC kyt_sdk)' \
      'kyt_layer(SDK/RichView    kyt_richview UI PUBLIC kyt_controls)' \
      'kyt_layer(SDK/Windows     kyt_sdk_windows UI PUBLIC kyt_richview)' \
      'kyt_layer(ZUD/Catalog     kyt_catalog SHARED PUBLIC kyt_tcpclient)' \
      'kyt_layer(ZUD/Boards/Data kyt_boards_data PUBLIC kyt_catalog)' \
      'kyt_layer(ZUD/Messages/Data kyt_messages_data PUBLIC kyt_catalog)' \
      'kyt_layer(ZUD/Boards      kyt_boards UI PUBLIC kyt_boards_data kyt_sdk_windows)' \
      'kyt_layer(ZUD/Messages    kyt_messages UI PUBLIC kyt_messages_data kyt_sdk_windows)' \
      'kyt_layer(ZUD             kyt_zud UI PUBLIC kyt_boards kyt_messages)' \
      'kyt_layer(program         kyt_program UI PUBLIC kyt_zud)'
}

# row FOLDER LIBRARY ARGS...: adds a row to the fake tree's library table.
row() {
  local f=$1 l=$2; shift 2
  printf 'kyt_layer(%s %s %s)\n' "$f" "$l" "$*" >>"$T/cmake/KytLayers.cmake"
}

expect_pass() {
  local out
  if ! out=$("$CHECK" "$T" 2>&1); then
    printf 'the check failed on a tree that keeps the rules:\n%s\n' "$out"
    return 1
  fi
}

# expect_fail LINE: the check fails and reports exactly LINE.
expect_fail() {
  local out
  if out=$("$CHECK" "$T" 2>&1); then
    printf 'the check passed; expected:\n%s\n' "$1"
    return 1
  fi
  if [ "$out" != "$1" ]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$1" "$out"
    return 1
  fi
}

case_real_tree() { "$CHECK" "$ROOT"; }

case_clean_tree() { clean_tree; expect_pass; }

case_quoted_upward() {
  clean_tree
  put SDK/Bad.cpp '#include "ZUD/Catalog/Catalog.h"'
  expect_fail 'SDK/Bad.cpp:1: SDK includes ZUD/Catalog/Catalog.h (ZUD/Catalog is above it or beside it)'
}

case_angle_brackets() {
  clean_tree
  put SDK/Bad.cpp '#include <QString>' '#  include <ZUD/Boards/Data/Notices.h>'
  expect_fail 'SDK/Bad.cpp:2: SDK includes ZUD/Boards/Data/Notices.h (ZUD/Boards/Data is above it or beside it)'
}

case_relative_path() {
  clean_tree
  put SDK/Bad.cpp '#include "../ZUD/Boards/NoticeList.h"'
  expect_fail 'SDK/Bad.cpp:1: SDK includes ZUD/Boards/NoticeList.h (ZUD/Boards is above it or beside it)'
}

case_relative_sibling() {
  clean_tree
  put SDK/Controls/Bad.cpp '#include "./../RichView/View.h"'
  expect_fail 'SDK/Controls/Bad.cpp:1: SDK/Controls includes SDK/RichView/View.h (SDK/RichView is above it or beside it)'
}

case_sdk_includes_program() {
  clean_tree
  put SDK/Bad.cpp '#include "program/Application.h"'
  expect_fail 'SDK/Bad.cpp:1: SDK includes program/Application.h (only the program entry uses the application object)'
}

case_tcpclient_includes_tools() {
  clean_tree
  put TCPClient/Bad.cpp '#include "tools/cli/Cli.h"'
  expect_fail 'TCPClient/Bad.cpp:1: TCPClient includes tools/cli/Cli.h (tools is never part of the client)'
}

case_catalog_includes_program() {
  clean_tree
  put ZUD/Catalog/Bad.cpp '#include <program/Application.h>'
  expect_fail 'ZUD/Catalog/Bad.cpp:1: ZUD/Catalog includes program/Application.h (only the program entry uses the application object)'
}

case_main_includes_tools() {
  clean_tree
  put main.cpp '#include "program/Application.h"' '#include "tools/cli/Cli.h"'
  expect_fail 'main.cpp:2: the root includes tools/cli/Cli.h (tools is never part of the client)'
}

case_source_at_top_of_zud() {
  clean_tree
  put ZUD/Stray.cpp '#include "ZUD/Catalog/Catalog.h"'
  expect_fail 'ZUD/Stray.cpp: a file at the top of ZUD (each feature has a folder of its own)'
}

case_feature_beside_feature() {
  clean_tree
  put ZUD/Boards/Bad.cpp '#include "ZUD/Messages/Data/Store.h"'
  expect_fail 'ZUD/Boards/Bad.cpp:1: ZUD/Boards includes ZUD/Messages/Data/Store.h (another feature folder: reach it through an interface or the bus)'
}

case_data_includes_own_windows() {
  clean_tree
  put ZUD/Boards/Data/Bad.cpp '#include "../NoticeList.h"'
  expect_fail 'ZUD/Boards/Data/Bad.cpp:1: ZUD/Boards/Data includes ZUD/Boards/NoticeList.h (a data library lies below its windows)'
}

case_data_includes_ui() {
  clean_tree
  put ZUD/Boards/Data/Bad.cpp '#include "SDK/Controls/Button.h"'
  expect_fail 'ZUD/Boards/Data/Bad.cpp:1: ZUD/Boards/Data includes SDK/Controls/Button.h (SDK/Controls is above it or beside it)'
}

case_richview_includes_windows() {
  clean_tree
  put SDK/RichView/Bad.cpp '#include "SDK/Windows/LogForm.h"'
  expect_fail 'SDK/RichView/Bad.cpp:1: SDK/RichView includes SDK/Windows/LogForm.h (SDK/Windows is above it or beside it)'
}

case_qt_gui_below_ui() {
  clean_tree
  put TCPClient/Bad.cpp '#include <QtGui/QImage>'
  expect_fail 'TCPClient/Bad.cpp:1: TCPClient includes QtGui/QImage (the user interface, above it)'
}

case_qt_module_header_in_data() {
  clean_tree
  put ZUD/Messages/Data/Bad.cpp '#include <QtWidgets>'
  expect_fail 'ZUD/Messages/Data/Bad.cpp:1: ZUD/Messages/Data includes QtWidgets (the user interface, above it)'
}

case_other_source_suffix() {
  clean_tree
  put platform/Bad.hpp '#include "SDK/Log.h"'
  expect_fail 'platform/Bad.hpp:1: platform includes SDK/Log.h (SDK is above it or beside it)'
}

case_main_thread_queue_outside_platform() {
  clean_tree
  put SDK/Bad.cpp '#include <platform/MainThreadQueue.h>'
  expect_fail 'SDK/Bad.cpp:1: SDK includes platform/MainThreadQueue.h (private to platform: use RunOnMain)'
}

case_http_client_in_feature_windows() {
  clean_tree
  put SDK/UnitWinHTTP.h '#include "platform/Base.h"'
  put ZUD/Boards/Data/Fetch.cpp '#include "SDK/UnitWinHTTP.h"'
  put ZUD/Boards/NoticeView.cpp '#include "SDK/UnitWinHTTP.h"'
  expect_fail 'ZUD/Boards/NoticeView.cpp:1: ZUD/Boards includes SDK/UnitWinHTTP.h (requests belong in its data library, ZUD/<feature>/Data)'
}

case_link_upward() {
  clean_tree
  sed -i 's/^kyt_layer(SDK             kyt_sdk PUBLIC kyt_platform/& kyt_controls/' "$T/cmake/KytLayers.cmake"
  expect_fail 'cmake/KytLayers.cmake: kyt_sdk (SDK) links kyt_controls (SDK/Controls is above it or beside it)'
}

# What a library's sources see is what its links reach: an allowed link that reaches further
# up through its own PUBLIC links widens the rule just the same.
case_link_reaches_upward() {
  clean_tree
  row ZUD/UIServices/Data kyt_uiservices_data PUBLIC kyt_catalog
  row ZUD/UIServices kyt_uiservices UI SHARED PUBLIC kyt_uiservices_data kyt_controls
  row ZUD/Marks kyt_marks UI PUBLIC kyt_uiservices
  expect_fail 'cmake/KytLayers.cmake: kyt_marks (ZUD/Marks) reaches kyt_uiservices_data through kyt_uiservices (another feature folder: reach it through an interface or the bus)'
}

case_link_beside_feature() {
  clean_tree
  sed -i 's/^kyt_layer(ZUD\/Boards\/Data kyt_boards_data PUBLIC kyt_catalog/& kyt_messages_data/' "$T/cmake/KytLayers.cmake"
  expect_fail 'cmake/KytLayers.cmake: kyt_boards_data (ZUD/Boards/Data) links kyt_messages_data (another feature folder: reach it through an interface or the bus)'
}

case_ui_library_below_ui() {
  clean_tree
  row ZUD/Marks/Data kyt_marks_data UI PUBLIC kyt_catalog
  expect_fail 'cmake/KytLayers.cmake: kyt_marks_data (ZUD/Marks/Data) is declared UI, but ZUD/Marks/Data lies below the user interface'
}

# A library below the user interface links none that draws.
case_data_links_ui() {
  clean_tree
  sed -i 's/^kyt_layer(ZUD\/Boards\/Data kyt_boards_data PUBLIC kyt_catalog/& kyt_controls/' "$T/cmake/KytLayers.cmake"
  expect_fail 'cmake/KytLayers.cmake: kyt_boards_data (ZUD/Boards/Data) links kyt_controls (SDK/Controls is the user interface, above it)'
}

# A feature's windows may link a SHARED area of another folder and include its headers; the
# same link to an area that is not SHARED is refused.
case_shared_toolkit() {
  clean_tree
  row ZUD/UIServices kyt_uiservices UI SHARED PUBLIC kyt_controls kyt_catalog
  put ZUD/UIServices/Form.h '#include "SDK/Controls/Button.h"'
  row ZUD/Marks kyt_marks UI PUBLIC kyt_uiservices
  put ZUD/Marks/Editor.h '#include "ZUD/UIServices/Form.h"'
  expect_pass
  sed -i 's/ UI SHARED PUBLIC kyt_controls kyt_catalog/ UI PUBLIC kyt_controls kyt_catalog/' "$T/cmake/KytLayers.cmake"
  expect_fail 'cmake/KytLayers.cmake: kyt_marks (ZUD/Marks) links kyt_uiservices (another feature folder: reach it through an interface or the bus)'
}

case_link_without_row() {
  clean_tree
  row ZUD/Marks/Data kyt_marks_data PUBLIC kyt_catalog kyt_calendar_data
  expect_fail 'cmake/KytLayers.cmake: kyt_marks_data (ZUD/Marks/Data) links kyt_calendar_data, which has no row'
}

# A handler member is a TEvent: a std::function named On... in a product header is refused,
# however its declaration is laid out.
case_std_function_handler() {
  clean_tree
  put ZUD/Boards/Data/Feed.h '#include <functional>' 'struct TFeed {' \
      '    std::function<bool(const std::vector<int> &)> OnFilter = nullptr;' '};'
  expect_fail 'ZUD/Boards/Data/Feed.h:3: OnFilter is a std::function (handlers are TEvent or TEventList, platform/Events.h)'
}

case_std_function_handler_split() {
  clean_tree
  put platform/Hooks.h '#include <functional>' 'struct THooks {' \
      '    std::function<void(const QString &aText,' '                       std::map<int, int> &aCounts)>' \
      '        OnCounted;' '};'
  expect_fail 'platform/Hooks.h:5: OnCounted is a std::function (handlers are TEvent or TEventList, platform/Events.h)'
}

# The type counts, not its spelling: an alias of a std::function (made in another file).
case_std_function_handler_alias() {
  clean_tree
  put SDK/Tabs.h '#include <functional>' 'using TNotifyMove = std::function<void(int aFrom, int aTo, bool &aCan)>;'
  put SDK/TabStrip.h '#include "SDK/Tabs.h"' 'struct TTabStrip {' '    TNotifyMove OnBeforeMove;' '};'
  expect_fail 'SDK/TabStrip.h:3: OnBeforeMove is a std::function (handlers are TEvent or TEventList, platform/Events.h)'
}

# An alias of an alias, through a typedef, qualified by its namespace where it is used.
case_std_function_handler_alias_chain() {
  clean_tree
  put platform/Calls.h '#include <functional>' 'namespace kyt {' 'typedef std::function<void()> TCall;' \
      'using TDone = TCall;' '}'
  put platform/Job.h '#include "platform/Calls.h"' 'struct TJob {' '    const kyt::TDone OnDone = nullptr;' '};'
  expect_fail 'platform/Job.h:3: OnDone is a std::function (handlers are TEvent or TEventList, platform/Events.h)'
}

# A class declared in a source file is read too.
case_std_function_handler_in_source() {
  clean_tree
  put ZUD/Boards/Data/Feed.cpp '#include <functional>' 'namespace {' 'class TPager {' 'public:' \
      '    std::function<void(int)> OnPage;' '};' '}'
  expect_fail 'ZUD/Boards/Data/Feed.cpp:5: OnPage is a std::function (handlers are TEvent or TEventList, platform/Events.h)'
}

# function brought in from std and written bare.
case_std_function_handler_bare() {
  clean_tree
  put SDK/Timer.h '#include <functional>' 'using std::function;' 'struct TTick {' '    function<void()> OnTick;' '};'
  expect_fail 'SDK/Timer.h:4: OnTick is a std::function (handlers are TEvent or TEventList, platform/Events.h)'
}

# An alias of TEvent is a handler; a std::function not named On... is no handler.
case_event_handler_alias() {
  clean_tree
  put SDK/Moves.h '#include <functional>' 'template <class... T> struct TEvent {};' \
      'using TNotifyMove = TEvent<int, int, bool &>;' 'using TFactory = std::function<int()>;' \
      'struct TMoves {' '    TNotifyMove OnBeforeMove;' '    TFactory MakeOne;' '    std::function<void()> Tell;' '};'
  expect_pass
}

# A window library asks another feature's window for an action through the features' links,
# never by posting the request's message id; however the call is laid out.
case_feature_request_from_window() {
  clean_tree
  put ZUD/Boards/NoticeList.cpp '#include "ZUD/Boards/NoticeList.h"' 'void Open(void *e) {' \
      '    // PostKYTMessage(RM_RUN_URL, 0, 0); in a comment is no call' \
      '    PostKYTMessage(RM_RUN_ACTION_WITH_ELEMENT, reinterpret_cast<WPARAM>(e), 1);' '}'
  expect_fail 'ZUD/Boards/NoticeList.cpp:4: ZUD/Boards posts RM_RUN_ACTION_WITH_ELEMENT (a feature asks the program through ZUD/UIServices/FeatureActions.h)'
}

case_feature_request_split() {
  clean_tree
  put SDK/RichView/Chip.cpp '#include "SDK/RichView/View.h"' 'bool Go(const QString &u) {' \
      '    return SendKYTMessageCB(' '        ::RM_RUN_URL, 0, 0) != 0;' '}'
  expect_fail 'SDK/RichView/Chip.cpp:4: SDK/RichView posts RM_RUN_URL (a feature asks the program through ZUD/UIServices/FeatureActions.h)'
}

# The program answers the requests, and a data library may pass a server's request on; the
# other ids stay on the bus.
case_feature_request_from_data_and_program() {
  clean_tree
  put program/Actions.cpp '#include "program/Application.h"' 'void Ask() { SendKYTMessage(RM_RUN_URL, 0, 0); }'
  put ZUD/Messages/Data/Links.cpp '#include "ZUD/Messages/Data/Store.h"' \
      'void Ask() { PostKYTMessage(RM_SHOW_GLOBAL_FORM_WITH_ACTION, 2, 0); }'
  put ZUD/Boards/NoticeList.cpp '#include "ZUD/Boards/NoticeList.h"' 'void Changed() { PostKYTMessage(RM_CATALOG_CHANGED, 2, 0); }'
  expect_pass
}

c=${1:?a case name or --list}
if ! declare -F "case_$c" >/dev/null; then
  echo "no such case: $c"
  exit 2
fi
"case_$c"
