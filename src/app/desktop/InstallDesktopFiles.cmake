# Runs at install time: writes the desktop entry and the D-Bus session service file from
# what PrepareDesktopFiles.cmake made of them before anything was copied, and installs GNOME
# Shell's search-provider file. Expects VELTO_DESKTOP_SOURCE and VELTO_DATADIR.
if(NOT DEFINED VELTO_DESKTOP_EXEC)
  message(FATAL_ERROR "The desktop files were not prepared: install the whole project (cmake --install <build>).")
endif()
set(datadir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VELTO_DATADIR}")

foreach(entry "com.velto.app.desktop|applications|VELTO_DESKTOP_EXEC" "com.velto.app.service|dbus-1/services|VELTO_SERVICE_EXEC")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 folder)
  list(GET entry 2 exec)
  set(VELTO_APP_EXEC "${${exec}}")
  set(target "${datadir}/${folder}/${name}")
  message(STATUS "Installing: ${target}")
  configure_file("${VELTO_DESKTOP_SOURCE}/${name}.in" "${target}" @ONLY)
endforeach()

file(INSTALL "${VELTO_DESKTOP_SOURCE}/com.velto.app.search-provider.ini"
     DESTINATION "${datadir}/gnome-shell/search-providers")
