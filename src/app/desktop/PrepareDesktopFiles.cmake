# Runs at install time, before anything is copied: asks velto_desktop_actions for the text
# after "Exec=" in the desktop entry and the D-Bus session service file, and for the entry's
# quick actions (from the application's shortcuts table), all naming the velto-app of this
# installation, whose prefix is known only now (cmake --install --prefix may change it).
# InstallDesktopFiles.cmake writes the files later. Expects VELTO_DESKTOP_ACTIONS_TOOL and
# VELTO_BINDIR.
set(velto_app "${CMAKE_INSTALL_PREFIX}/${VELTO_BINDIR}/velto-app")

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
    message(FATAL_ERROR "${VELTO_DESKTOP_ACTIONS_TOOL} ${mode} failed (${status}). Nothing was installed.")
  endif()
endforeach()
