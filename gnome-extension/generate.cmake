# Writes one form of the extension: the shared logic inside that form's
# wrapper, and its metadata. Run with -DFORM=legacy|module -DSOURCE_DIR -DOUT_DIR.
if(FORM STREQUAL "legacy")
  set(GLOWDECK_SHELL_VERSIONS "\"43\", \"44\"")
elseif(FORM STREQUAL "module")
  set(GLOWDECK_SHELL_VERSIONS "\"45\", \"46\", \"47\", \"48\", \"49\", \"50\"")
else()
  message(FATAL_ERROR "FORM must be legacy or module, not '${FORM}'")
endif()
file(READ ${SOURCE_DIR}/logic.js GLOWDECK_SHELL_LOGIC)
configure_file(${SOURCE_DIR}/extension.${FORM}.js.in ${OUT_DIR}/extension.js @ONLY)
configure_file(${SOURCE_DIR}/metadata.json.in ${OUT_DIR}/metadata.json @ONLY)
