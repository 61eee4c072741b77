/* filled in by the page-scripts work */
