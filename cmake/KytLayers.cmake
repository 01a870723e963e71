# The client's libraries and their links: one row per library, the only place a library's
# links are declared. Each row names the folder, the library, UI when it draws (it links Qt
# Widgets, else QtCore alone), SHARED when every feature may use it, PUBLIC: the libraries
# of the layers below whose headers its headers include, PRIVATE: what only its sources use
# (third-party libraries).
#
# The build gives each library an include root of its own holding only its own headers
# (kyt_library in cmake/KytCommon.cmake), and a library sees the roots of what it links
# PUBLIC, again and again down: a header of a layer above, or of a library not linked, is
# not found by the compiler, and one reached by another path (relative, through an include
# root or a symbolic link) fails the compile in the include guard, which reads this table
# too (kyt_include_guard). scripts/check-layers.sh reads its rule from these rows as well
# and keeps their shape: a row links only rows above it, a row without UI none with UI, and
# a feature none of another feature unless SHARED, however far down the link reaches. The
# folder's CMakeLists.txt says kyt_library(<library>) and holds nothing about links.
#
# Lowest layer first.
kyt_layer(platform           kyt_platform        PRIVATE Qt6::DBus SQLite::SQLite3 OpenSSL::Crypto ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
kyt_layer(platform/ui        kyt_platform_ui     UI PUBLIC kyt_platform)
# The web browser: the program links the loader; the engine (Qt WebEngine) is a module of
# its own, loaded when the first page is shown (MODULE: built as a shared module beside the
# program, linked by nothing).
kyt_layer(platform/web       kyt_platform_web    UI PUBLIC kyt_platform_ui)
kyt_layer(platform/web/engine kyt_web_engine     UI MODULE PUBLIC kyt_platform_ui PRIVATE Qt6::WebEngineWidgets Qt6::WebChannel)
kyt_layer(platform/audio     kyt_platform_audio  UI PUBLIC kyt_platform PRIVATE Qt6::Multimedia)
kyt_layer(SDK                kyt_sdk             PUBLIC kyt_platform PRIVATE CURL::libcurl)
kyt_layer(SDK/ui             kyt_sdk_ui          UI PUBLIC kyt_sdk kyt_platform_ui)
kyt_layer(SDK/Controls       kyt_controls        UI PUBLIC kyt_sdk_ui kyt_platform_ui PRIVATE Qt6::Svg JPEG::JPEG)
kyt_layer(SDK/RichView       kyt_richview        UI PUBLIC kyt_controls)
kyt_layer(SDK/Tree           kyt_tree            UI PUBLIC kyt_controls)
kyt_layer(SDK/Windows        kyt_sdk_windows     UI PUBLIC kyt_richview)
kyt_layer(TCPClient          kyt_tcpclient       PUBLIC kyt_sdk PRIVATE OpenSSL::Crypto)
kyt_layer(ZUD/Catalog        kyt_catalog         SHARED PUBLIC kyt_tcpclient)
# Each feature: its data and rules (ZUD/<feature>/Data, below the user interface), then its
# windows (ZUD/<feature>, over its own data, ZUD/UIServices and the toolkit).
kyt_layer(ZUD/Shell/Data     kyt_shell_data      PUBLIC kyt_catalog PRIVATE OpenSSL::Crypto)
kyt_layer(ZUD/Boards/Data    kyt_boards_data     PUBLIC kyt_catalog)
kyt_layer(ZUD/Marks/Data     kyt_marks_data      PUBLIC kyt_catalog)
kyt_layer(ZUD/Messages/Data  kyt_messages_data   PUBLIC kyt_catalog)
# The G.729 voice codec (Debian's bcg729); a build without it does not offer the codec.
find_library(KYT_BCG729_LIBRARY bcg729)
find_path(KYT_BCG729_INCLUDE_DIR bcg729/encoder.h)
add_library(Bcg729::bcg729 INTERFACE IMPORTED)
if(KYT_BCG729_LIBRARY AND KYT_BCG729_INCLUDE_DIR)
  target_link_libraries(Bcg729::bcg729 INTERFACE ${KYT_BCG729_LIBRARY})
  target_compile_definitions(Bcg729::bcg729 INTERFACE KYT_HAVE_BCG729=1)
else()
  target_compile_definitions(Bcg729::bcg729 INTERFACE KYT_HAVE_BCG729=0)
endif()
kyt_layer(ZUD/Telephony/Data kyt_telephony_data  PUBLIC kyt_catalog PRIVATE Bcg729::bcg729 ${CMAKE_DL_LIBS})
kyt_layer(ZUD/Tasks/Data     kyt_tasks_data      PUBLIC kyt_catalog)
kyt_layer(ZUD/MainWindows/Data kyt_mainwindows_data PUBLIC kyt_catalog)
kyt_layer(ZUD/CatalogViews/Data kyt_catalogviews_data SHARED PUBLIC kyt_catalog)
kyt_layer(ZUD/UIServices     kyt_uiservices      UI SHARED PUBLIC kyt_controls kyt_richview kyt_tree kyt_catalog)
kyt_layer(ZUD/CatalogWindows kyt_catalog_windows UI PUBLIC kyt_uiservices kyt_tree kyt_controls kyt_catalog kyt_tcpclient)
kyt_layer(ZUD/CatalogViews   kyt_catalogviews    UI SHARED PUBLIC kyt_catalogviews_data kyt_uiservices kyt_sdk_windows kyt_tree kyt_controls)
kyt_layer(ZUD/Shell          kyt_shell           UI PUBLIC kyt_shell_data kyt_uiservices kyt_controls kyt_tree)
kyt_layer(ZUD/Boards         kyt_boards          UI PUBLIC kyt_boards_data kyt_sdk_windows kyt_uiservices)
kyt_layer(ZUD/Messages       kyt_messages        UI PUBLIC kyt_messages_data kyt_uiservices kyt_sdk_windows)
kyt_layer(ZUD/MainWindows    kyt_mainwindows     UI PUBLIC kyt_mainwindows_data kyt_uiservices kyt_sdk_windows kyt_controls)
kyt_layer(ZUD/Marks          kyt_marks           UI PUBLIC kyt_marks_data kyt_uiservices kyt_sdk_windows kyt_controls)
kyt_layer(ZUD/Telephony      kyt_telephony       UI PUBLIC kyt_telephony_data kyt_catalogviews kyt_uiservices kyt_controls kyt_tree)
kyt_layer(ZUD/Tasks          kyt_tasks           UI PUBLIC kyt_tasks_data kyt_catalogviews kyt_uiservices kyt_sdk_windows kyt_controls)
# No sources: stands for every feature library (benchmarks and fuzz targets link it).
kyt_layer(ZUD                kyt_zud             UI PUBLIC kyt_shell kyt_shell_data kyt_catalog_windows kyt_boards kyt_boards_data kyt_messages kyt_messages_data kyt_marks kyt_marks_data kyt_telephony kyt_telephony_data kyt_tasks kyt_tasks_data kyt_mainwindows kyt_mainwindows_data kyt_catalogviews kyt_catalogviews_data)
# The application object and the links it fills in at start-up; the program entry
# (main.cpp) links every library.
kyt_layer(program            kyt_program         UI PUBLIC kyt_platform_web kyt_platform_audio kyt_catalogviews kyt_boards kyt_mainwindows kyt_catalog_windows kyt_shell kyt_uiservices kyt_sdk_windows kyt_messages kyt_messages_data kyt_boards_data kyt_marks kyt_marks_data kyt_telephony kyt_telephony_data kyt_tasks kyt_tasks_data kyt_catalog kyt_tcpclient kyt_richview kyt_sdk_ui)
