/* Resource ids of the data source. */
#ifndef DS_RESOURCE_H
#define DS_RESOURCE_H

#define DS_IDS_MANUFACTURER 101
#define DS_IDS_FAMILY 102

#endif
