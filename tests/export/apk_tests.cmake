# The Android package: SHA-256, RSA, DER and the key file, the zip writer and v2 signature, the
# manifest rewrite, as units; and whole packages checked by the outside tools (apksigner,
# zipalign, aapt, openssl) on templates that make_apk_template.py builds with aapt.
set(apk_test_srcs)
foreach(p apk axml rsa sha256 der)
  file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_${p}*.cpp)
  list(APPEND apk_test_srcs ${found})
endforeach()
add_executable(apk_tests ${apk_test_srcs})
target_link_libraries(apk_tests PRIVATE export GTest::gtest GTest::gtest_main)
set(apk_fixtures ${CMAKE_CURRENT_BINARY_DIR}/apk_template)
target_compile_definitions(apk_tests PRIVATE VEK_APK_FIXTURES="${apk_fixtures}"
                                            VEK_RUNTIME_DIR="${PROJECT_SOURCE_DIR}/runtime"
                                            VEK_EXPORT_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
# Named apk.<suite>.<case>, so that `ctest -R apk` picks them out.
gtest_discover_tests(apk_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX apk.
                     PROPERTIES FIXTURES_REQUIRED apk_template)

add_executable(apk_sign_driver apk_sign_driver.cpp)
target_link_libraries(apk_sign_driver PRIVATE export)

# The templates are made once per test run by the first test that needs them.
add_test(NAME apk.template
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/make_apk_template.py ${apk_fixtures})
set_tests_properties(apk.template PROPERTIES FIXTURES_SETUP apk_template)
add_test(NAME apk.outside_tools
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_apk_tools.py $<TARGET_FILE:apk_sign_driver>
                 ${apk_fixtures} ${CMAKE_CURRENT_BINARY_DIR}/apk_check)
set_tests_properties(apk.outside_tools PROPERTIES FIXTURES_REQUIRED apk_template TIMEOUT 300)
# The whole export by the development tool, on the Tiny game, checked the same way.
add_test(NAME apk.export_outside_tools
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_apk_export.py $<TARGET_FILE:vekexport> $<TARGET_FILE:vekpack>
                 ${apk_fixtures} ${CMAKE_CURRENT_SOURCE_DIR}/games/Tiny ${CMAKE_CURRENT_BINARY_DIR}/apk_export_check)
set_tests_properties(apk.export_outside_tools PROPERTIES FIXTURES_REQUIRED apk_template TIMEOUT 300)
