# Shared build settings: warnings, sanitizers, precompiled headers, one library per folder.

set(KYT_ROOT ${CMAKE_CURRENT_SOURCE_DIR})

if(KYT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Symbols for call stacks in the log.
add_compile_options(-g1)
add_link_options(-rdynamic)

function(kyt_target_defaults target)
  # -Winvalid-pch: a precompiled header the compiler silently skips costs more than none.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Winvalid-pch)
  # In a batch a test fixture in an unnamed namespace is no longer in the main file.
  if(KYT_UNITY_BUILD)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_compile_definitions(${target} PRIVATE
    OPENSSL_API_COMPAT=0x10100000L)
  target_include_directories(${target} PRIVATE ${KYT_ROOT})
endfunction()

# Three precompiled headers, each built once and reused by every target of its kind:
# QtCore (cmake/kyt_pch_core.h) for the libraries below the user interface and the tools,
# QtCore and GoogleTest (kyt_pch_test.h) for their tests, Qt Widgets (kyt_pch_ui.h) for the
# user-interface libraries and their tests. A header holding all of Qt costs more to load in
# every unit than it saves. A target reusing one is compiled with the same flags;
# -Winvalid-pch says when the compiler would skip it.
function(kyt_add_pch_targets)
  set(_kinds core ui)
  if(TARGET GTest::gtest)
    list(APPEND _kinds test)
  endif()
  foreach(_kind ${_kinds})
    add_library(kyt_pch_${_kind} OBJECT ${KYT_ROOT}/cmake/kyt_pch.cpp)
    kyt_target_defaults(kyt_pch_${_kind})
    target_precompile_headers(kyt_pch_${_kind} PRIVATE ${KYT_ROOT}/cmake/kyt_pch_${_kind}.h)
  endforeach()
  target_link_libraries(kyt_pch_core PRIVATE Qt6::Core)
  if(TARGET kyt_pch_test)
    target_link_libraries(kyt_pch_test PRIVATE Qt6::Core GTest::gtest GTest::gmock)
  endif()
  target_link_libraries(kyt_pch_ui PRIVATE Qt6::Widgets)
endfunction()

# kyt_use_pch(target [UI | TEST])
function(kyt_use_pch target)
  cmake_parse_arguments(A "UI;TEST" "" "" ${ARGN})
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  if(A_UI)
    target_precompile_headers(${target} REUSE_FROM kyt_pch_ui)
  elseif(A_TEST)
    target_precompile_headers(${target} REUSE_FROM kyt_pch_test)
  else()
    target_precompile_headers(${target} REUSE_FROM kyt_pch_core)
  endif()
endfunction()

# Folders below _folder that declare a library of their own (hold a CMakeLists.txt).
function(_kyt_own_subfolders _folder _out)
  file(GLOB_RECURSE _lists CONFIGURE_DEPENDS ${_folder}/*/CMakeLists.txt)
  set(_dirs)
  foreach(_l ${_lists})
    get_filename_component(_d ${_l} DIRECTORY)
    list(APPEND _dirs ${_d})
  endforeach()
  set(${_out} ${_dirs} PARENT_SCOPE)
endfunction()

# True when _path lies under one of the folders.
function(_kyt_under_any _path _dirs _out)
  set(_hit FALSE)
  foreach(_d ${_dirs})
    string(LENGTH "${_d}/" _n)
    string(SUBSTRING "${_path}" 0 ${_n} _head)
    if(_head STREQUAL "${_d}/")
      set(_hit TRUE)
      break()
    endif()
  endforeach()
  set(${_out} ${_hit} PARENT_SCOPE)
endfunction()

# The sources, headers and resource files under _folder, less those under the folders
# listed in _subs (which have a library or a test program of their own).
function(_kyt_folder_files _folder _subs _out)
  file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${_folder}/*.cpp ${_folder}/*.h ${_folder}/*.qrc)
  set(_kept)
  foreach(_f ${_found})
    _kyt_under_any("${_f}" "${_subs}" _skip)
    if(NOT _skip)
      list(APPEND _kept ${_f})
    endif()
  endforeach()
  set(${_out} ${_kept} PARENT_SCOPE)
endfunction()

# One static library for the folder of the calling CMakeLists.txt: every source under it,
# less the subfolders that declare a library of their own, which are added from here. So a
# new area of a layer (ZUD/Catalog, platform/ui, SDK/Controls...) is one line in a
# CMakeLists.txt of its own folder:
#
#   kyt_library(kyt_catalog PUBLIC kyt_tcpclient)                  # below the user interface
#   kyt_library(kyt_controls UI PUBLIC kyt_sdk_ui)                  # a user-interface library
#
# PUBLIC: the libraries whose headers this folder's headers include (the layers below);
# PRIVATE: what only its sources use (third-party libraries). A library without UI links
# QtCore alone and uses the QtCore precompiled header; with UI it links Qt Widgets and
# uses the Widgets one. A folder without sources yet is an empty interface library.
function(kyt_library target)
  cmake_parse_arguments(A "UI" "" "PUBLIC;PRIVATE" ${ARGN})
  set(_folder ${CMAKE_CURRENT_SOURCE_DIR})
  _kyt_own_subfolders(${_folder} _subs)

  _kyt_folder_files(${_folder} "${_subs}" _mine)
  set(_cpps ${_mine})
  list(FILTER _cpps INCLUDE REGEX "\\.cpp$")

  if(A_UI)
    set(_qt Qt6::Widgets)
  else()
    set(_qt Qt6::Core)
  endif()
  if(_cpps)
    add_library(${target} STATIC ${_mine})
    target_include_directories(${target} PUBLIC ${KYT_ROOT})
    kyt_target_defaults(${target})
    if(A_UI)
      kyt_use_pch(${target} UI)
    else()
      kyt_use_pch(${target})
    endif()
    target_link_libraries(${target} PUBLIC ${_qt} ${A_PUBLIC} PRIVATE ${A_PRIVATE})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${KYT_ROOT})
    target_link_libraries(${target} INTERFACE ${_qt} ${A_PUBLIC})
  endif()
  # For the tests of the folder (tests/<folder>) and the program, which links them all.
  file(RELATIVE_PATH _rel ${KYT_ROOT} ${_folder})
  set_property(GLOBAL APPEND PROPERTY KYT_LIBRARIES ${target})
  set_property(GLOBAL APPEND PROPERTY KYT_LIBRARY_FOLDERS ${_rel})
  set_property(GLOBAL PROPERTY KYT_LIBRARY_OF_${_rel} ${target})
  set_property(GLOBAL PROPERTY KYT_UI_${_rel} ${A_UI})

  # The nearest self-declaring subfolders are added here; deeper ones by them.
  foreach(_d ${_subs})
    set(_others ${_subs})
    list(REMOVE_ITEM _others ${_d})
    _kyt_under_any("${_d}" "${_others}" _nested)
    if(NOT _nested)
      add_subdirectory(${_d})
    endif()
  endforeach()
endfunction()

