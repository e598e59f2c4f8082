#pragma once

namespace tavlora {

// Starts the web engine and its helper processes now, each widget
// renderer's parent among them, with the allocator's arena cap: renderers
// are forked from that parent and keep what it started with. Call once the
// application exists and before the first widget page.
void startWidgetEngine();

} // namespace tavlora
