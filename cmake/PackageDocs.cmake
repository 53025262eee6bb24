# Manual pages and the package's documents, gzipped as Debian wants them, with the
# build's date in them (SOURCE_DATE_EPOCH, when set, makes that date reproducible).
include(GNUInstallDirs)
find_program(TQ_GZIP gzip REQUIRED)
string(TIMESTAMP TQ_BUILD_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TQ_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# Writes file only when its text changes, so that a new configure run rebuilds nothing.
function(tq_write_if_changed file text)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${file} "${text}")
endfunction()

# gzip -9n (no name, no time stamp) of a generated file, built with everything.
function(tq_gzip file)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${TQ_GZIP} -9nc ${file} > ${file}.gz
    DEPENDS ${file} VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()

# A section-1 manual page with the build's date in its title line, installed gzipped.
function(tq_man_page source)
  get_filename_component(name ${source} NAME)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "^(\\.TH [^ ]+ [0-9]+ )\"[^\"]*\"" "\\1\"${TQ_BUILD_DATE}\"" text "${text}")
  set(page ${PROJECT_BINARY_DIR}/man/${name})
  tq_write_if_changed(${page} "${text}")
  tq_gzip(${page})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# The licence and the change log every package carries.
function(tq_package_documents)
  set(docs ${CMAKE_INSTALL_DATADIR}/doc/tq480vnx)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/copyright DESTINATION ${docs})
  configure_file(${PROJECT_SOURCE_DIR}/resources/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
  tq_gzip(${PROJECT_BINARY_DIR}/doc/changelog)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${docs})
endfunction()
