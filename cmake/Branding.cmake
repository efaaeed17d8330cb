# Values an operator sets when building a branded client. They end up in the
# generated header QuillonConfig.h (see src/support/QuillonConfig.h.in).
set(QUILLON_OPERATOR_TELEPHONE "400-000-0000" CACHE STRING "Operator contact telephone shown in the status bar and about box")
set(QUILLON_OPERATOR_QQ "10000" CACHE STRING "Operator instant-messaging (QQ) contact number")
set(QUILLON_OPERATOR_COMPANY "Quillon Networks" CACHE STRING "Operator company name")
set(QUILLON_OPERATOR_WEBSITE "https://quillon.example" CACHE STRING "Operator web site")
set(QUILLON_OPERATOR_CREDIT "by Quillon Networks" CACHE STRING "Credit line of the information box")
