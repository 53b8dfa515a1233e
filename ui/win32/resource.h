// Resource numbers of the Win32 front end, shared by corvata.rc and the code. Plain macros:
// the resource compiler reads this file too.
#ifndef CORVATA_UI_WIN32_RESOURCE_H_
#define CORVATA_UI_WIN32_RESOURCE_H_

#define IDD_ABOUT 100
#define IDS_ABOUTBOX 101
#define IDD_PROGRESS 102
#define IDI_CORVATA 128
#define IDC_PROGRESS_LABEL 1000
#define IDC_PROGRESS_BAR 1001
#define IDC_PROGRESS_STATUS 1002

#endif  // CORVATA_UI_WIN32_RESOURCE_H_
