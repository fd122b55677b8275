# What Debian's dpkg-buildflags give a package (hardening=+all without the
# flags this code base does not need): fortified libc calls, stack
# protector, PIE and full RELRO; and source paths relative to the tree in
# __FILE__, so error-log lines read the same from every build machine.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
  "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")
# Fortification needs optimisation, and the sanitizers replace those checks.
if(NOT VARNEL_SANITIZE AND NOT VARNEL_BUILD_FUZZERS)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
