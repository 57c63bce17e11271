/* Resource ids of UCS32.DLL. */
#ifndef UCS_RESOURCE_H
#define UCS_RESOURCE_H

#define UCS_RES_GENERIC_MONITOR 1

#endif
