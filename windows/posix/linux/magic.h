/*
 * Type numbers Linux's statfs reports for NFS and SMB mounts.
 */
#pragma once
#define NFS_SUPER_MAGIC 0x6969
#define SMB_SUPER_MAGIC 0x517B
