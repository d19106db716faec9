# Runs at install time: writes the desktop entry (its quick actions made by
# velto_desktop_actions from the application's shortcuts table) and the D-Bus session
# service file naming the velto-app of this installation, whose prefix is known only now
# (cmake --install --prefix may change it), and installs GNOME Shell's search-provider file.
# Expects VELTO_DESKTOP_SOURCE, VELTO_DESKTOP_ACTIONS_TOOL, VELTO_BINDIR and VELTO_DATADIR.
set(velto_app "${CMAKE_INSTALL_PREFIX}/${VELTO_BINDIR}/velto-app")
set(datadir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VELTO_DATADIR}")

# The program quoted for each file's Exec lines (a prefix may hold a blank: /opt/My Apps).
foreach(output "VELTO_DESKTOP_ACTIONS|--actions" "VELTO_DESKTOP_EXEC|--desktop-exec"
               "VELTO_SERVICE_EXEC|--service-exec")
  string(REPLACE "|" ";" output "${output}")
  list(GET output 0 variable)
  list(GET output 1 mode)
  execute_process(COMMAND "${VELTO_DESKTOP_ACTIONS_TOOL}" "${mode}" "${velto_app}"
                  OUTPUT_VARIABLE ${variable} OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "velto_desktop_actions failed (${status}): build the project before installing it")
  endif()
endforeach()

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
