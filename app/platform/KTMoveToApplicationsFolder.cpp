/*
 * Makes no offer: the call returns at once and start-up carries on.
 */
#include "KTMoveToApplicationsFolder.h"

void KTMoveToApplicationsFolder::offerMove() {}
