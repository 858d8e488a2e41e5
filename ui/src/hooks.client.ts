import { captureLaunchToken } from '$lib/api/host';
import { installPageScripts } from '$lib/page_scripts';

// Runs before the router reads the address: the web backend's token leaves the URL here.
captureLaunchToken();
installPageScripts();
