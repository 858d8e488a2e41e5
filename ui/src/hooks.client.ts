import { captureLaunchToken } from '$lib/host';

// Runs before the router reads the address: the web backend's token leaves the URL here.
captureLaunchToken();
