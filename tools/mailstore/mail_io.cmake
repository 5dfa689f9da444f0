# Mail in and out of the message store: reading and writing RFC 5322
# messages through GMime, and the import and export commands of mailstore.

pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)

set(MAILSTORE_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(mailstore_mail STATIC
  ${MAILSTORE_DIR}/content.cpp
  ${MAILSTORE_DIR}/gmime_content.cpp
  ${MAILSTORE_DIR}/gmime_support.cpp
  ${MAILSTORE_DIR}/html_text.cpp
  ${MAILSTORE_DIR}/mail_source.cpp
  ${MAILSTORE_DIR}/maildir.cpp
  ${MAILSTORE_DIR}/mbox.cpp
  ${MAILSTORE_DIR}/mime_reader.cpp
  ${MAILSTORE_DIR}/mime_writer.cpp
  ${MAILSTORE_DIR}/utf8.cpp)
target_include_directories(mailstore_mail PUBLIC ${MAILSTORE_DIR})
target_link_libraries(mailstore_mail PUBLIC PkgConfig::GMIME cecore PRIVATE ce_internal)

ce_gtest(mailstore_mail_tests SOURCES
  ${MAILSTORE_DIR}/tests/html_text_test.cpp
  ${MAILSTORE_DIR}/tests/mime_reader_test.cpp
  ${MAILSTORE_DIR}/tests/mime_writer_test.cpp
  ${MAILSTORE_DIR}/tests/mail_source_test.cpp
  LIBS mailstore_mail)
target_compile_definitions(mailstore_mail_tests PRIVATE
  MAILSTORE_CORPUS="${MAILSTORE_DIR}/tests/corpus")
