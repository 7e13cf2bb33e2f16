#pragma once
// What a screen reader learns of the kit's views. They are plain widgets that draw themselves, so
// without help each would be a nameless "client": the titled and icon buttons and the scan
// call-to-action are buttons named by their title (an icon button by its tool tip) that a reader can
// press; labels and the status pill are static text carrying their text; a transport icon is a
// graphic named after its transport; device and client rows are groups named after the device.

namespace KTAccessibility {

// Installs the interfaces above, once for the program. The kit's clickable views, labels and
// transport icons call it when built (pills and rows always hold labels).
void install();

}  // namespace KTAccessibility
