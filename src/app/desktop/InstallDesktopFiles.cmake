# Runs at install time: writes the desktop entry (its quick actions made by
# velto_desktop_actions from the application's shortcuts table) and the D-Bus session
# service file naming the velto-app of this installation, whose prefix is known only now
# (cmake --install --prefix may change it), and installs GNOME Shell's search-provider file.
# Expects VELTO_DESKTOP_SOURCE, VELTO_DESKTOP_ACTIONS_TOOL, VELTO_BINDIR and VELTO_DATADIR.
set(VELTO_APP_EXEC "${CMAKE_INSTALL_PREFIX}/${VELTO_BINDIR}/velto-app")
set(datadir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VELTO_DATADIR}")

execute_process(COMMAND "${VELTO_DESKTOP_ACTIONS_TOOL}" "${VELTO_APP_EXEC}"
                OUTPUT_VARIABLE VELTO_DESKTOP_ACTIONS OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "velto_desktop_actions failed (${status}): build the project before installing it")
endif()

foreach(entry "com.velto.app.desktop|applications" "com.velto.app.service|dbus-1/services")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 folder)
  set(target "${datadir}/${folder}/${name}")
  message(STATUS "Installing: ${target}")
  configure_file("${VELTO_DESKTOP_SOURCE}/${name}.in" "${target}" @ONLY)
endforeach()

file(INSTALL "${VELTO_DESKTOP_SOURCE}/com.velto.app.search-provider.ini"
     DESTINATION "${datadir}/gnome-shell/search-providers")
