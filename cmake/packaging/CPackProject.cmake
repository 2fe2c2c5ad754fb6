# Read by cpack before it makes any package of this build.
#
# The program in a Debian package updates itself through the system's package tool, which it only
# does when the build recorded that kind; one built with another kind would fail every update. A
# build made for the tests carries the end-to-end hook, which must never reach a user.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_BRIVEL_PACKAGE_KIND STREQUAL "deb")
  message(FATAL_ERROR "brivel: this build's package kind is \"${CPACK_BRIVEL_PACKAGE_KIND}\"; a Debian "
                      "package needs a build configured with -DBRIVEL_PACKAGE_KIND=deb")
endif()
if(CPACK_BRIVEL_TEST_HOOKS)
  message(FATAL_ERROR "brivel: this build carries the test hook; packages come from a build configured "
                      "with -DBRIVEL_TESTS=OFF -DBRIVEL_TEST_HOOKS=OFF")
endif()
