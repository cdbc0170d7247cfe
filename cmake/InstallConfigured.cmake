# SPDX-License-Identifier: ISC
# Run at install time, when the prefix is known: korvanel(1) and the systemd units name the
# installed program. The man page is compressed as Debian does it (gzip -9n), so that two
# installs of the same tree give the same bytes. Each install stages its files in a folder of
# its own: installs of one build may run at once.
string(RANDOM LENGTH 12 unique)
set(KORVANEL_STAGE "${KORVANEL_STAGE}/install-${unique}")
foreach(page korvanel korvanel-brand)
  configure_file("${KORVANEL_SOURCE_DIR}/man/${page}.1.in" "${KORVANEL_STAGE}/${page}.1" @ONLY)
  execute_process(COMMAND "${KORVANEL_GZIP}" -9nf "${KORVANEL_STAGE}/${page}.1"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND "${KORVANEL_GZIP}" -9nc "${KORVANEL_SOURCE_DIR}/CHANGELOG"
                OUTPUT_FILE "${KORVANEL_STAGE}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
configure_file("${KORVANEL_SOURCE_DIR}/packaging/systemd/korvanel@.service.in"
               "${KORVANEL_STAGE}/korvanel@.service" @ONLY)

file(INSTALL "${KORVANEL_STAGE}/korvanel.1.gz" "${KORVANEL_STAGE}/korvanel-brand.1.gz"
     DESTINATION "${KORVANEL_MANDIR}/man1")
file(INSTALL "${KORVANEL_STAGE}/changelog.gz" DESTINATION "${KORVANEL_DOCDIR}")
file(INSTALL "${KORVANEL_STAGE}/korvanel@.service"
             "${KORVANEL_SOURCE_DIR}/packaging/systemd/korvanel@.timer"
     DESTINATION "${KORVANEL_UNITDIR}")
file(REMOVE_RECURSE "${KORVANEL_STAGE}")
