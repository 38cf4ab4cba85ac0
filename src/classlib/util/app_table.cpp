#include "classlib/util/app_table.h"

namespace zb {

// Every program of the family carries these same values: peers compare them.
const std::array<TzbAppInfo, kAppInfoCount> AppInfoTable = {{
    {"ZB_852B8260A9B640AA95171881637E57BC", "Quintara Standalone"},
    {"ZB_F6395536CDD24FE78F59975808EF331B", "Quintara"},
    {"ZB_6FB9D9EDE1094507B1BD5EE88AE979E9", "Quintara Demo"},
    {"ZB_C22D9139544D490E9C58AD3D41EB4640", "Quintara RW Adapter"},
    {"ZB_2BE5DD6605E5439D809B91EB39A6C9C5", "Quintara Demo RW Adapter"},
    {"ZB_7E6DC31F1CBB4C9487BF9AC6CA5EFC50", "Quintara RW Adapter Standalone"},
    {"ZB_609986E30174409889601EB52566899F", "Quintara Request Broker"},
    {"ZB_8CD7370D72A54F5CBDC599B3B4A769C1", "Quintara Request Processor"},
    {"ZB_79B9D9B4BD224276AE7B1A7218E3883E", "Quintara Request Processor Standalone"},
    {"ZB_95C589BED0C943D3A9399C153677457D", "Quintara Remote Relay"},
    {"ZB_FAE2B05901224196A5CC8426DF9B66AE", "Quintara API Adapter"},
    {"ZB_978398E822CB4905A6A2A5DA32BE686F", "Quintara Deployment Manager"},
    {"ZB_526B7E5D119C41438BE41E46C3C97EBE", "Quintara Management Console"},
    {"ZB_DE567FB3B953448A9A509D23F59E78C3", "Quintara Skyvane"},
    {"ZB_2DFB17B444C84237BA6147247B1204E1", "Quintara Brantex Utility"},
    {"ZB_07A5696687EA4DB08EDC4CABED6E083C", "Report Writer Engine"},
    {"ZB_2FC587E1268E4FAFB70DCDBEFFED8554", "Report Writer Designer"},
    {"ZB_F47B484296F6403098567F3280F6089B", "Report Writer Preview"},
    {"ZB_385B2692FCE7490BB126142D15FADD75", "Report Writer Reports Compare"},
    {"ZB_B9EA7FB47634487E9B9025490E6BFC2C", "Ostrevan"},
}};

}  // namespace zb
