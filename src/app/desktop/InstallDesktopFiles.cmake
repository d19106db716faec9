# Runs at install time: writes the desktop entry and the D-Bus session service file naming
# the velto-app of this installation, whose prefix is known only now (cmake --install
# --prefix may change it). Expects VELTO_DESKTOP_SOURCE, VELTO_BINDIR and VELTO_DATADIR.
set(VELTO_APP_EXEC "${CMAKE_INSTALL_PREFIX}/${VELTO_BINDIR}/velto-app")
foreach(entry "com.velto.app.desktop|applications" "com.velto.app.service|dbus-1/services")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 folder)
  set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VELTO_DATADIR}/${folder}/${name}")
  message(STATUS "Installing: ${target}")
  configure_file("${VELTO_DESKTOP_SOURCE}/${name}.in" "${target}" @ONLY)
endforeach()
