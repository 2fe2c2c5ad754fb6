# How optimised builds are compiled and linked: a program as small as it can be made without losing
# speed where it counts.
# - -O2 rather than CMake's -O3 for Release: what distributions build with, and smaller.
# - Link-time optimisation, and every function and object in a section of its own so that the
#   linker drops what nothing reaches.
# - Code that runs once or seldom is compiled for size (-Os, below). GCC keeps each function's level
#   through link-time optimisation, so this holds in the linked program too.
# - GModule's link flags export every symbol of the program so that plugins can look them up by
#   name; nothing loads such plugins here, and the export table only makes the program bigger.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT brivel_ipo OUTPUT brivel_ipo_why LANGUAGES C CXX)
  if(brivel_ipo)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(STATUS "Brivel: no link-time optimisation: ${brivel_ipo_why}")
  endif()
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
endif()
foreach(target IN ITEMS PkgConfig::GLIB PkgConfig::GIO PkgConfig::GTK PkgConfig::WEBKIT)
  get_target_property(options ${target} INTERFACE_LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options "-Wl,--export-dynamic")
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_OPTIONS "${options}")
  endif()
endforeach()

# The program's cold code, compiled for size: start-up and set-up that run once (the application's
# build and the start of its loop, whose one function per command only hands the command on; its
# context and permission catalogue, the main window's creation, the services' set-up, restoring the
# window's place, the choice of paint path, the context's thread), configuration and desktop files,
# the single-instance service, the tray for desktops without a StatusNotifier host, and the update
# client (its downloads and signature checks spend their time in libcurl and libsodium). What a
# page's command, an event, a served file, the tray's texts and images, a notification, a badge, a
# key press or an overlay state runs through stays at -O2: the bridge, the scheme, the argument
# readers and permission checks, the command bodies, the tray and notification services.
# Paths are below the source folder; a folder takes every source in it.
set(BRIVEL_COLD_SOURCES
  desktop/main.cpp desktop/run.cpp desktop/setup.cpp desktop/share_audio.cpp desktop/update.cpp
  desktop/window_events.cpp desktop/context/
  shell/core/desktop_entry.cpp shell/core/files.cpp shell/core/paint_path.cpp shell/core/semver.cpp
  shell/core/thread.cpp shell/core/window_state.cpp
  shell/glib/autostart_entry.cpp shell/glib/url_opener.cpp
  shell/dbus/single_instance.cpp
  shell/gtk/app.cpp shell/gtk/geometry_store.cpp shell/gtk/quit_signals.cpp shell/gtk/xembed_tray.cpp
  shell/update/)

# Runs once every folder is read: a source's options belong to the folder whose target compiles it
# (the first part of its path).
function(brivel_compile_cold_for_size)
  foreach(entry IN LISTS BRIVEL_COLD_SOURCES)
    if(entry MATCHES "/$")
      file(GLOB sources ${PROJECT_SOURCE_DIR}/${entry}*.cpp)
    else()
      set(sources ${PROJECT_SOURCE_DIR}/${entry})
    endif()
    string(REGEX REPLACE "/.*" "" owner "${entry}")
    set_property(SOURCE ${sources} DIRECTORY ${PROJECT_SOURCE_DIR}/${owner} APPEND PROPERTY COMPILE_OPTIONS -Os)
  endforeach()
endfunction()
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL brivel_compile_cold_for_size)
endif()
