# Shared build settings: warnings, sanitizers, precompiled headers, one library per folder.

set(KYT_ROOT ${CMAKE_CURRENT_SOURCE_DIR})

if(KYT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Symbols for call stacks in the log.
add_compile_options(-g1)
add_link_options(-rdynamic)

# __FILE__ (Qt's log context, GoogleTest's failure lines) names files from the clone's root,
# not by the clone's absolute path: the batch files include each source by absolute path, so
# without this every expansion differed between clones in other folders and the shared
# compiler cache (CCACHE_BASEDIR, scripts/env.sh) missed them all.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fmacro-prefix-map=/a=b KYT_HAVE_MACRO_PREFIX_MAP)
if(KYT_HAVE_MACRO_PREFIX_MAP)
  add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
endif()

# Another linker where one is installed (KYT_LINKER=lld links the sanitized test programs in a
# fraction of the CPU time, measured); the project's own toolchain keeps the compiler's
# default linker.
set(KYT_LINKER default CACHE STRING "Linker for the programs (lld, gold, mold or default)")
if(NOT KYT_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${KYT_LINKER} KYT_HAVE_LINKER_${KYT_LINKER})
  if(KYT_HAVE_LINKER_${KYT_LINKER})
    add_link_options(-fuse-ld=${KYT_LINKER})
  else()
    message(STATUS "No ${KYT_LINKER} linker: linking with the compiler's default")
  endif()
endif()

# Test code (the test programs, their support and mains) compiles without optimisation: under
# the sanitizers a test batch at -O1 took 1.5 to 2.2 times its CPU at -O0 (measured), and
# the tests' own code is not what they test. The libraries under test keep the build type's
# flags. A target reusing a precompiled header is compiled with the same flags, so the test
# programs have precompiled headers of their own (kyt_add_pch_targets).
set(KYT_TEST_OPTIMIZE -O0 CACHE STRING "Optimisation flags of the test code (empty: the build type's)")

# Sources compile in batches of about this many bytes each, balanced by size within each
# target, rather than CMake's eight files a batch (which made batches of one target differ
# threefold in size). Every batch parses the standard, Qt and project headers again and
# compiles again each inline function and template it uses, so fewer, larger batches cost
# less CPU: two library batches of 66 and 114 KB took 50 s apart and 38.5 s as one (-23 %),
# two test batches of 160 KB 97 s apart and 86 s as one (-11 %; DESIGN.md, Build). On two
# cores a cold build is bound by the sum of its compiles, not by its longest batch. The
# grouping is made when CMake runs (a new or removed file), not on every edit. 0 gives
# CMake's own batches (for comparing).
set(KYT_BATCH_BYTES 320000 CACHE STRING "Bytes of library and tool sources per compiled batch (0: eight files a batch)")
set(KYT_TEST_BATCH_BYTES 320000 CACHE STRING "Bytes of test sources per compiled batch (0: eight files a batch)")

# kyt_balance_batches(target bytes sources...): the sources' batches of target, about
# `bytes` each, largest file first into the lightest batch so far.
function(kyt_balance_batches target bytes)
  if(NOT KYT_UNITY_BUILD OR NOT bytes GREATER 0)
    return()
  endif()
  set(_keyed)
  set(_total 0)
  foreach(_f ${ARGN})
    file(SIZE ${_f} _n)
    math(EXPR _total "${_total} + ${_n}")
    # Zero-padded sizes sort as numbers.
    string(LENGTH "${_n}" _len)
    math(EXPR _pad "12 - ${_len}")
    string(REPEAT "0" ${_pad} _zeros)
    list(APPEND _keyed "${_zeros}${_n}|${_f}")
  endforeach()
  math(EXPR _count "(${_total} + ${bytes} - 1) / ${bytes}")
  if(_count LESS 1)
    set(_count 1)
  endif()
  math(EXPR _last "${_count} - 1")
  foreach(_i RANGE ${_last})
    set(_load_${_i} 0)
  endforeach()
  list(SORT _keyed ORDER DESCENDING)
  foreach(_entry ${_keyed})
    string(FIND "${_entry}" "|" _bar)
    string(SUBSTRING "${_entry}" 0 ${_bar} _n)
    math(EXPR _from "${_bar} + 1")
    string(SUBSTRING "${_entry}" ${_from} -1 _f)
    math(EXPR _n "${_n} + 0")
    set(_best 0)
    foreach(_i RANGE ${_last})
      if(_load_${_i} LESS _load_${_best})
        set(_best ${_i})
      endif()
    endforeach()
    math(EXPR _load_${_best} "${_load_${_best}} + ${_n}")
    set_source_files_properties(${_f} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${target}_${_best}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# kyt_target_defaults(target [NO_ROOT]): NO_ROOT for the client's own targets (its libraries
# and the program), which find project headers only through the include roots of the
# libraries they link (kyt_library); tools, tests, benchmarks and fuzz targets may include
# anything from the repository root.
function(kyt_target_defaults target)
  cmake_parse_arguments(A "NO_ROOT" "" "" ${ARGN})
  # -Winvalid-pch: a precompiled header the compiler silently skips costs more than none.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Winvalid-pch)
  # In a batch a test fixture in an unnamed namespace is no longer in the main file.
  if(KYT_UNITY_BUILD)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_compile_definitions(${target} PRIVATE
    OPENSSL_API_COMPAT=0x10100000L)
  if(NOT A_NO_ROOT)
    target_include_directories(${target} PRIVATE ${KYT_ROOT})
  endif()
endfunction()

# kyt_test_defaults(target): the defaults of a target of test code, compiled with
# KYT_TEST_OPTIMIZE (after the build type's flags, so it wins).
function(kyt_test_defaults target)
  kyt_target_defaults(${target})
  target_compile_options(${target} PRIVATE ${KYT_TEST_OPTIMIZE})
endfunction()

# Precompiled headers, each built once and reused by every target of its kind: QtCore
# (cmake/kyt_pch_core.h) for the libraries below the user interface and the tools, Qt
# Widgets (kyt_pch_ui.h) for the user-interface libraries, and for the test programs, which
# are compiled with other flags (KYT_TEST_OPTIMIZE), QtCore and GoogleTest (kyt_pch_test.h)
# or the Widgets one again (kyt_pch_ui_test). A header holding all of Qt costs more to load
# in every unit than it saves. A target reusing one is compiled with the same flags;
# -Winvalid-pch says when the compiler would skip it.
function(kyt_add_pch_targets)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  set(_kinds core ui)
  if(TARGET GTest::gtest)
    list(APPEND _kinds test ui_test)
  endif()
  foreach(_kind ${_kinds})
    add_library(kyt_pch_${_kind} OBJECT ${KYT_ROOT}/cmake/kyt_pch.cpp)
    if(_kind MATCHES "test")
      kyt_test_defaults(kyt_pch_${_kind})
    else()
      kyt_target_defaults(kyt_pch_${_kind})
    endif()
    target_precompile_headers(kyt_pch_${_kind} PRIVATE ${KYT_ROOT}/cmake/kyt_pch_${_kind}.h)
    set_target_properties(kyt_pch_${_kind} PROPERTIES AUTOMOC OFF)
  endforeach()
  target_link_libraries(kyt_pch_core PRIVATE Qt6::Core)
  if(TARGET kyt_pch_test)
    target_link_libraries(kyt_pch_test PRIVATE Qt6::Core GTest::gtest GTest::gmock)
    target_link_libraries(kyt_pch_ui_test PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
  endif()
  target_link_libraries(kyt_pch_ui PRIVATE Qt6::Widgets)
endfunction()

# kyt_use_pch(target [UI] [TEST]): TEST for a target of test code (kyt_test_defaults).
function(kyt_use_pch target)
  cmake_parse_arguments(A "UI;TEST" "" "" ${ARGN})
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  if(A_UI AND A_TEST)
    target_precompile_headers(${target} REUSE_FROM kyt_pch_ui_test)
  elseif(A_UI)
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

# A row of the library table (cmake/KytLayers.cmake):
#   kyt_layer(<folder> <library> [UI] [MODULE] [SHARED] [PUBLIC libraries...] [PRIVATE libraries...])
# MODULE: a shared module the program loads at run time instead of a library it links.
# SHARED: every feature may link it (scripts/check-layers.sh; nothing changes in the build).
function(kyt_layer folder target)
  cmake_parse_arguments(A "UI;MODULE;SHARED" "" "PUBLIC;PRIVATE" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "cmake/KytLayers.cmake: ${folder}: not understood: ${A_UNPARSED_ARGUMENTS}")
  endif()
  set_property(GLOBAL PROPERTY KYT_LAYER_MODULE_${folder} ${A_MODULE})
  get_property(_seen GLOBAL PROPERTY KYT_LAYER_LIB_${folder} SET)
  if(_seen)
    message(FATAL_ERROR "cmake/KytLayers.cmake: ${folder} has two rows")
  endif()
  set_property(GLOBAL PROPERTY KYT_LAYER_LIB_${folder} ${target})
  set_property(GLOBAL PROPERTY KYT_LAYER_UI_${folder} ${A_UI})
  set_property(GLOBAL PROPERTY KYT_LAYER_PUBLIC_${folder} ${A_PUBLIC})
  set_property(GLOBAL PROPERTY KYT_LAYER_PRIVATE_${folder} ${A_PRIVATE})
  set_property(GLOBAL APPEND PROPERTY KYT_LAYER_FOLDERS ${folder})
  # The same rows for the include guard (kyt_include_guard), read when the build runs.
  string(REPLACE ";" " " _pub "${A_PUBLIC}")
  set_property(GLOBAL APPEND_STRING PROPERTY KYT_LAYER_GUARD_TABLE "${folder} ${target} ${_pub}\n")
endfunction()

# kyt_include_guard(target reach [own folders...]): target's compiles go through
# scripts/include-guard.py, which fails a compile that read a file of the repository whose
# library (the deepest row of cmake/KytLayers.cmake holding it) is not reach or a library
# reach links PUBLIC, again and again down, however the path was written (relative, through a
# macro, an include root or a symbolic link). The own folders (besides the libraries') may be
# read too. The guard reads the table the rows write when CMake runs.
# The system's interpreter first: a version manager's shim costs a start-up per compile.
find_program(KYT_GUARD_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(KYT_GUARD_PYTHON python3 REQUIRED)
set(KYT_LAYER_GUARD_FILE ${CMAKE_BINARY_DIR}/kyt_layers.txt)
function(kyt_include_guard target reach)
  set(_own)
  foreach(_d ${ARGN})
    list(APPEND _own --own ${_d})
  endforeach()
  set(_launcher ${KYT_GUARD_PYTHON} ${KYT_ROOT}/scripts/include-guard.py --table ${KYT_LAYER_GUARD_FILE}
    --root ${KYT_ROOT} --build ${CMAKE_BINARY_DIR} --reach ${reach} ${_own} -- ${CMAKE_CXX_COMPILER_LAUNCHER})
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${_launcher}")
endfunction()

# Every row has its library (called at the end of the top-level CMakeLists.txt).
function(kyt_check_layer_rows)
  get_property(_table GLOBAL PROPERTY KYT_LAYER_GUARD_TABLE)
  file(CONFIGURE OUTPUT ${KYT_LAYER_GUARD_FILE} CONTENT "${_table}")
  get_property(_rows GLOBAL PROPERTY KYT_LAYER_FOLDERS)
  foreach(_f ${_rows})
    get_property(_lib GLOBAL PROPERTY KYT_LAYER_LIB_${_f})
    if(NOT TARGET ${_lib})
      message(FATAL_ERROR "cmake/KytLayers.cmake: the row of ${_f} names ${_lib}, but ${_f}/CMakeLists.txt "
        "does not make it (kyt_library(${_lib}))")
    endif()
  endforeach()
endfunction()

# The headers of a library (every file a source may include, by name), for its include root.
set(KYT_HEADER_PATTERNS *.h *.hh *.hpp *.hxx *.ipp *.inl *.inc *.tcc)

# Fills the include root of a library: _stage/<folder>/<name> for each of _headers (files of
# the folder itself), as a link to the real file, so that a quoted include beside a header
# still finds its neighbours of the same library. Links of removed headers go; the root is
# refreshed whenever CMake runs (the header glob reruns it on a new or removed header).
function(_kyt_fill_include_root _stage _headers)
  set(_want)
  foreach(_h ${_headers})
    file(RELATIVE_PATH _rel ${KYT_ROOT} ${_h})
    set(_link ${_stage}/${_rel})
    list(APPEND _want ${_link})
    if(IS_SYMLINK ${_link})
      file(READ_SYMLINK ${_link} _to)
      if(_to STREQUAL _h)
        continue()
      endif()
    endif()
    get_filename_component(_dir ${_link} DIRECTORY)
    file(MAKE_DIRECTORY ${_dir})
    file(REMOVE ${_link})
    file(CREATE_LINK ${_h} ${_link} SYMBOLIC)
  endforeach()
  file(GLOB_RECURSE _have LIST_DIRECTORIES false ${_stage}/*)
  foreach(_l ${_have})
    if(NOT _l IN_LIST _want)
      file(REMOVE ${_l})
    endif()
  endforeach()
endfunction()

# One static library for the folder of the calling CMakeLists.txt: every source under it,
# less the subfolders that declare a library of their own, which are added from here. Its
# links come from the folder's row in cmake/KytLayers.cmake, so a new area of a layer
# (ZUD/Catalog, platform/ui, SDK/Controls...) is a row there and one line in a
# CMakeLists.txt of its own folder:
#
#   kyt_library(kyt_catalog)
#
# A library without UI links QtCore alone and uses the QtCore precompiled header; with UI it
# links Qt Widgets and uses the Widgets one. A folder without sources yet is an empty
# interface library.
#
# Include roots: the library's sources do not see the repository root. Its own headers are
# linked into build/kyt_include/<library>/ at their repository paths (SDK/Controls/Foo.h
# stays "SDK/Controls/Foo.h"), and that folder is its PUBLIC include folder: a library, its
# tests and the program see the headers of exactly the libraries they link, through PUBLIC
# links again and again down. A quoted name beside the including file is still found beside
# it; the include guard (kyt_include_guard) fails a compile that read a file of a library the
# row does not reach, however the path was written.
function(kyt_library target)
  if(ARGN)
    message(FATAL_ERROR "kyt_library(${target} ${ARGN}): a library's links are declared in its row "
      "of cmake/KytLayers.cmake; here only kyt_library(${target})")
  endif()
  set(_folder ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH _rel ${KYT_ROOT} ${_folder})
  get_property(_row GLOBAL PROPERTY KYT_LAYER_LIB_${_rel})
  if(NOT _row)
    message(FATAL_ERROR "${_rel}/CMakeLists.txt: ${target} has no row in cmake/KytLayers.cmake")
  elseif(NOT _row STREQUAL target)
    message(FATAL_ERROR "${_rel}/CMakeLists.txt: kyt_library(${target}), but the row of ${_rel} "
      "in cmake/KytLayers.cmake names ${_row}")
  endif()
  get_property(A_UI GLOBAL PROPERTY KYT_LAYER_UI_${_rel})
  get_property(A_PUBLIC GLOBAL PROPERTY KYT_LAYER_PUBLIC_${_rel})
  get_property(A_PRIVATE GLOBAL PROPERTY KYT_LAYER_PRIVATE_${_rel})
  get_property(A_MODULE GLOBAL PROPERTY KYT_LAYER_MODULE_${_rel})
  _kyt_own_subfolders(${_folder} _subs)

  _kyt_folder_files(${_folder} "${_subs}" _mine)
  set(_cpps ${_mine})
  list(FILTER _cpps INCLUDE REGEX "\\.cpp$")

  set(_globs)
  foreach(_p ${KYT_HEADER_PATTERNS})
    list(APPEND _globs ${_folder}/${_p})
  endforeach()
  file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${_globs})
  set(_headers)
  foreach(_f ${_found})
    _kyt_under_any("${_f}" "${_subs}" _skip)
    if(NOT _skip)
      list(APPEND _headers ${_f})
    endif()
  endforeach()
  set(_stage ${CMAKE_BINARY_DIR}/kyt_include/${target})
  _kyt_fill_include_root(${_stage} "${_headers}")

  if(A_UI)
    set(_qt Qt6::Widgets)
  else()
    set(_qt Qt6::Core)
  endif()
  if(A_MODULE)
    # A module the program loads at run time: beside the program, named after the library
    # with dashes (libkyt-web-engine.so); what it links PUBLIC gives it headers only, since
    # nothing of those libraries' code may be copied into it.
    add_library(${target} MODULE ${_mine})
    string(REPLACE "_" "-" _name ${target})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${_name}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} CXX_VISIBILITY_PRESET hidden)
    target_include_directories(${target} PRIVATE ${_stage})
    kyt_target_defaults(${target} NO_ROOT)
    kyt_include_guard(${target} ${target})
    foreach(_l ${A_PUBLIC})
      target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${_l},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_link_libraries(${target} PRIVATE ${_qt} ${A_PRIVATE})
    if(_subs)
      message(FATAL_ERROR "${_rel}: a module has no folders of its own")
    endif()
    return()
  endif()
  if(_cpps)
    add_library(${target} STATIC ${_mine})
    kyt_balance_batches(${target} ${KYT_BATCH_BYTES} ${_cpps})
    target_include_directories(${target} PUBLIC ${_stage})
    kyt_target_defaults(${target} NO_ROOT)
    kyt_include_guard(${target} ${target})
    if(A_UI)
      kyt_use_pch(${target} UI)
    else()
      kyt_use_pch(${target})
    endif()
    target_link_libraries(${target} PUBLIC ${_qt} ${A_PUBLIC} PRIVATE ${A_PRIVATE})
  else()
    add_library(${target} INTERFACE)
    if(_headers)
      target_include_directories(${target} INTERFACE ${_stage})
    endif()
    target_link_libraries(${target} INTERFACE ${_qt} ${A_PUBLIC})
  endif()
  # For the tests of the folder (tests/<folder>) and the program, which links them all.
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

