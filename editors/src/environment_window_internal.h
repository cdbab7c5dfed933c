#pragma once
// What the environment window's inspector borrows from the window itself. GUI thread.
#include <cstdint>

namespace mizar::editors {

// The New menu (objects and the layer submenu) at a point of the window.
void EnvOpenNewMenu(uint8_t* content, int32_t x, int32_t y);
// The layer menu alone at a point of the window.
void EnvOpenLayerMenu(uint8_t* content, int32_t x, int32_t y);
// Draws the inspector column and takes its clicks (window coordinates).
void EnvDrawInspector(uint8_t* content);
// The bytes of object n when its whole header lies in the song, else null.
uint8_t* EnvObjectBytes(int32_t n);
// A 0xRRGGBB colour as the GDI layer's colour reference (0x02BBGGRR).
uint32_t EnvColourRef(uint32_t rgb);

} // namespace mizar::editors
