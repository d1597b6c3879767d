# Crossbar-to-mapper translation, the placer driver and the inference front with its
# golden-model implementation.
list(APPEND SNN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/placer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/cross_bar_translation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/inference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/inference_gm.cpp
)
