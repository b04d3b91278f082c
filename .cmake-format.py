# cmake-format's settings for every CMakeLists.txt and .cmake file: the layout of the C++ code
# (4-space indent, 100 columns), comments left as written, and our own functions and the
# test-discovery command parsed by their keywords.
with section("parse"):
    additional_commands = {
        "starwake_library": {"pargs": 1, "kwargs": {"DEPS": "*", "SYSTEM_DEPS": "*"}},
        "starwake_tool": {
            "pargs": 1,
            "kwargs": {"OUTPUTS": "*", "SOURCES": "*", "LIBS": "*"},
        },
        "gtest_discover_tests": {
            "pargs": 1,
            "kwargs": {
                "EXTRA_ARGS": "*",
                "WORKING_DIRECTORY": 1,
                "TEST_PREFIX": 1,
                "TEST_SUFFIX": 1,
                "TEST_LIST": 1,
                "DISCOVERY_TIMEOUT": 1,
                "DISCOVERY_MODE": 1,
                "PROPERTIES": {
                    "kwargs": {"ENVIRONMENT": "*", "ENVIRONMENT_MODIFICATION": "*", "TIMEOUT": 1}
                },
            },
        },
    }

with section("format"):
    line_width = 100
    tab_size = 4
    dangle_parens = False
    # Keep keyword groups side by side on a line while they fit, as the files are written.
    max_subgroups_hwrap = 4
    max_prefix_chars = 40
    max_rows_cmdline = 3

with section("markup"):
    enable_markup = False
