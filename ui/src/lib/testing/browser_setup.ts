// The app's own styles in browser-mode tests, so that layout and scrolling are the app's.
import '../../app.css';
