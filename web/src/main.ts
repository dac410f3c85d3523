import { createApp } from 'vue'
import './style.css'
import './composables/useTheme'
import './composables/useLocale'
import App from './App.vue'

createApp(App).mount('#app')
