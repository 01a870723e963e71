#pragma once
// Which class serves which catalogue id, the element classes of the default catalogues and
// the hooks the catalogue client and the account container call: registered once at
// start-up, before the catalogue client is created. The hooks go to the installed catalogue
// and session sets (TCatalogServices, TSessionServices), which must both be there.
void RegisterDirectoryClasses();
