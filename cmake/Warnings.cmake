# The warning set of the project. Every target links corvalen_warnings (scripts/check-layers
# checks that), so third-party code added with add_subdirectory keeps its own flags.
add_library(corvalen_warnings INTERFACE)

set(_corvalen_gnu_like "$<CXX_COMPILER_ID:GNU,Clang,AppleClang>")
set(_corvalen_msvc "$<CXX_COMPILER_ID:MSVC>")
target_compile_options(corvalen_warnings INTERFACE
    "$<${_corvalen_gnu_like}:-Wall;-Wextra;-Wpedantic;-Wshadow>"
    "$<${_corvalen_msvc}:/W4>"
)
if(CORVALEN_WERROR)
    target_compile_options(corvalen_warnings INTERFACE
        "$<${_corvalen_gnu_like}:-Werror>"
        "$<${_corvalen_msvc}:/WX>"
    )
endif()
