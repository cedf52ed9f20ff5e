# The grid's authored data, copied next to the other assets of the build (re-copied whenever it
# changes). Include from src/world/CMakeLists.txt.
configure_file(${CMAKE_SOURCE_DIR}/assets/grid/CustomGridLibrary.txt
               ${KESTROW_ASSET_DIR}/grid/CustomGridLibrary.txt COPYONLY)
