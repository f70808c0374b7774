# The offline renderer's end-to-end test: it runs the xmrender program built here.
brindlewick_test(xmrender_test xmrender_test.cpp)
target_compile_definitions(xmrender_test PRIVATE XMRENDER_PATH="$<TARGET_FILE:xmrender>")
add_dependencies(xmrender_test xmrender)
