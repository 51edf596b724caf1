# The folders a program finds next to itself (its boot path): bios/ for the BIOS image, mc/ for the memory cards
# (created there on first run and written back), snap/ for screenshots. Made when the program is built.
function(dunmor_boot_folders name)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bios ${CMAKE_BINARY_DIR}/mc ${CMAKE_BINARY_DIR}/snap
    VERBATIM)
endfunction()
