#pragma once
// The launch-time offer to move the program into an applications folder. Programs on Linux are
// installed by the package manager or run from where they were built, so there is nothing to move:
// the offer returns at once and start-up goes on.

namespace KTMoveToApplicationsFolder {

void offerMove();

}  // namespace KTMoveToApplicationsFolder
