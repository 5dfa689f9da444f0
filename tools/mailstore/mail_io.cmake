# Mail in and out of the message store: reading and writing RFC 5322
# messages through GMime, and the import and export commands of mailstore.

pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)

set(MAILSTORE_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(mailstore_mail STATIC
  ${MAILSTORE_DIR}/address_text.cpp
  ${MAILSTORE_DIR}/base64.cpp
  ${MAILSTORE_DIR}/content.cpp
  ${MAILSTORE_DIR}/file_read.cpp
  ${MAILSTORE_DIR}/gmime_content.cpp
  ${MAILSTORE_DIR}/gmime_support.cpp
  ${MAILSTORE_DIR}/header_repair.cpp
  ${MAILSTORE_DIR}/html_text.cpp
  ${MAILSTORE_DIR}/mail_source.cpp
  ${MAILSTORE_DIR}/maildir.cpp
  ${MAILSTORE_DIR}/mbox.cpp
  ${MAILSTORE_DIR}/mime_reader.cpp
  ${MAILSTORE_DIR}/mime_writer.cpp
  ${MAILSTORE_DIR}/stored_message.cpp
  ${MAILSTORE_DIR}/utf8.cpp)
target_include_directories(mailstore_mail PUBLIC ${MAILSTORE_DIR})
target_link_libraries(mailstore_mail PUBLIC PkgConfig::GMIME ce_support)

# The import and export commands of the mailstore tool, over the store layer.
add_library(mailstore_import_export STATIC
  ${MAILSTORE_DIR}/background_checkpoints.cpp
  ${MAILSTORE_DIR}/export.cpp
  ${MAILSTORE_DIR}/import.cpp
  ${MAILSTORE_DIR}/message_import.cpp
  ${MAILSTORE_DIR}/message_writer.cpp
  ${MAILSTORE_DIR}/known_messages.cpp
  ${MAILSTORE_DIR}/owner.cpp
  ${MAILSTORE_DIR}/progress.cpp
  ${MAILSTORE_DIR}/sendmail.cpp
  ${MAILSTORE_DIR}/source_reader.cpp
  ${MAILSTORE_DIR}/store_access.cpp
  ${MAILSTORE_DIR}/traced_vfs.cpp)
# The store file's I/O is traced and faulted through the process's one plan,
# which libcecore.so keeps.
target_link_libraries(mailstore_import_export PUBLIC mailstore_mail ce_store cecore
                      PRIVATE ce_diag Threads::Threads)
target_link_libraries(mailstore PRIVATE mailstore_import_export)

ce_gtest(mailstore_mail_tests SOURCES
  ${MAILSTORE_DIR}/tests/mail/base64_test.cpp
  ${MAILSTORE_DIR}/tests/mail/html_text_test.cpp
  ${MAILSTORE_DIR}/tests/mail/mail_text_test.cpp
  ${MAILSTORE_DIR}/tests/mail/mime_reader_test.cpp
  ${MAILSTORE_DIR}/tests/mail/mime_writer_test.cpp
  ${MAILSTORE_DIR}/tests/mail/mail_source_test.cpp
  ${MAILSTORE_DIR}/tests/mail/stored_message_test.cpp
  ${MAILSTORE_DIR}/tests/mail/message_import_test.cpp
  ${MAILSTORE_DIR}/tests/mail/mail_programs_test.cpp
  LIBS mailstore_import_export ce_internal)
target_compile_definitions(mailstore_mail_tests PRIVATE
  MAILSTORE_CORPUS="${MAILSTORE_DIR}/tests/corpus")

ce_benchmark(mailstore_import_bench SOURCES
  ${MAILSTORE_DIR}/bench/import_bench.cpp
  ${MAILSTORE_DIR}/bench/gmime_parse.cpp
  ${MAILSTORE_DIR}/bench/generate.cpp
  LIBS mailstore_import_export)


# The import fuzzer: a build of its own with clang (see run_fuzz.cmake).
option(CE_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(CE_FUZZ)
  target_compile_options(mailstore_mail PRIVATE -fsanitize=fuzzer-no-link,address)
  add_executable(mailstore_import_fuzzer ${MAILSTORE_DIR}/fuzz/import_fuzzer.cpp)
  set_target_properties(mailstore_import_fuzzer PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz BUILD_RPATH "${CE_BIN_DIR}")
  target_compile_options(mailstore_import_fuzzer PRIVATE -fsanitize=fuzzer,address)
  target_link_options(mailstore_import_fuzzer PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(mailstore_import_fuzzer PRIVATE mailstore_mail)
endif()

# A short fuzzing run as a test of the plain build, where clang is there.
find_program(CE_CLANGXX clang++)
if(CE_CLANGXX AND NOT CE_FUZZ AND NOT CE_SANITIZE)
  add_test(NAME mailstore.import_fuzzer
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -DBUILD_DIR=${CMAKE_BINARY_DIR}/fuzz-build -DSECONDS=20
                   -P ${MAILSTORE_DIR}/fuzz/run_fuzz.cmake)
  set_tests_properties(mailstore.import_fuzzer PROPERTIES TIMEOUT 1200)
endif()
