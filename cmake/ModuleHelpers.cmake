# Warnings for every target of ours; fatal when VELMORA_WERROR is on (CI).
function(velmora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Most of a source's compile time goes to headers every source of its target includes: the standard
# library, JSON, Qt, the test frameworks. Precompiled once per target, they are parsed once.
option(VELMORA_PRECOMPILE_HEADERS "Precompile the headers most sources of a target include" ON)
set(VELMORA_COMMON_HEADERS
    <algorithm> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional>
    <set> <stdexcept> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>
    <nlohmann/json.hpp>)
# The Qt classes the app's sources and its tests use most.
set(VELMORA_QT_HEADERS
    <QApplication> <QHBoxLayout> <QLabel> <QObject> <QPainter> <QPointer> <QPushButton> <QString> <QTimer>
    <QVBoxLayout> <QWidget>)
function(velmora_precompile target)
  if(NOT VELMORA_PRECOMPILE_HEADERS)
    return()
  endif()
  # GCC 12 forgets that a precompiled header's contents are system headers when its optimiser warns:
  # a plain string concatenation then fails with -Warray-bounds inside <string>. Optimised GCC targets
  # therefore parse their headers as before; the tests' sources (VELMORA_TEST_COMPILE_OPTIONS -O0),
  # Debug builds and clang's builds precompile them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT "-O0" IN_LIST options)
      return()
    endif()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Without it ccache cannot reuse a result made with the precompiled header.
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# A static library made of every source below its folder; one header + source per concept,
# so new concepts need no edit here.
function(velmora_module target)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.hpp")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources MATCHES "\\.cpp")
    # A module whose concepts are still to come: nothing to compile yet.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  velmora_warnings(${target})
  velmora_precompile(${target} ${VELMORA_COMMON_HEADERS})
endfunction()

# Links a module to the modules below it, whether or not it has sources of its own yet.
function(velmora_module_link target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()
