#pragma once
// Placing the program's windows.

class QWidget;

namespace KTWindowPlacement {

// Centres the window's frame on the free area of its screen (the primary screen when it has none).
void centerOnScreen(QWidget* window);

}  // namespace KTWindowPlacement
