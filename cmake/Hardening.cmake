# The protections Debian builds its own programs with (dpkg-buildflags): checked buffer
# functions, stack canaries, and a read-only table of relocations resolved at start. Left out of
# sanitizer and fuzz builds, which check memory their own way; the buffer checks need an
# optimizing build, as glibc warns without one.
if(NOT CORVALEN_SANITIZE AND NOT CORVALEN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Undefined first: a compiler or CXXFLAGS may already define it with another level.
    add_compile_options(
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
        -fstack-protector-strong)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
