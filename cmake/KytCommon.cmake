# Shared build settings: warnings, sanitizers, precompiled headers, source globbing.

set(KYT_ROOT ${CMAKE_CURRENT_SOURCE_DIR})

if(KYT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Symbols for call stacks in the log.
add_compile_options(-g1)
add_link_options(-rdynamic)

function(kyt_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(${target} PRIVATE
    OPENSSL_API_COMPAT=0x10100000L)
  target_include_directories(${target} PRIVATE ${KYT_ROOT})
endfunction()

# One precompiled header for the big Qt and standard headers, built once (target kyt_pch)
# and reused by every target: it is the same text with the same flags everywhere.
function(kyt_use_pch target)
  target_precompile_headers(${target} REUSE_FROM kyt_pch)
  add_dependencies(${target} kyt_pch)
endfunction()

# A static library made of every source under a folder (recursively). New units need no
# build edit; CONFIGURE_DEPENDS re-globs when files appear or vanish.
# Extra arguments are the libraries it links.
# A subfolder with a CMakeLists.txt of its own is a library of its own and is left out.
function(kyt_add_folder_library target folder)
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h ${folder}/*.qrc)
  file(GLOB_RECURSE _own CONFIGURE_DEPENDS ${folder}/*/CMakeLists.txt)
  foreach(_o ${_own})
    get_filename_component(_d ${_o} DIRECTORY)
    list(FILTER _all EXCLUDE REGEX "^${_d}/")
  endforeach()
  set(_srcs ${_all})
  list(FILTER _srcs INCLUDE REGEX "\\.cpp$")
  if(_srcs)
    add_library(${target} STATIC ${_all})
    target_include_directories(${target} PUBLIC ${KYT_ROOT})
    kyt_target_defaults(${target})
    kyt_use_pch(${target})
    target_link_libraries(${target} PUBLIC ${ARGN})
  else()
    # Nothing built here yet: an empty interface keeps the link lines stable.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${KYT_ROOT})
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()
